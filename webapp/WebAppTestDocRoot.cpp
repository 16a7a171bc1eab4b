#include "webapp/WebAppTestDocRoot.h"

// Only this file gets the folder's path, so the other test objects do not
// depend on where the tree is (ccache reuses them in a clone elsewhere).
std::string WebAppTestDocRoot() {
  return WEBAPP_TEST_DOCROOT;
}
