#include "foundation/i18n/BuiltInResourceText.h"
#include "foundation/i18n/ResourceTable.h"
#include "foundation/runtime/NoDestructor.h"

const TResourceTable& BuiltInResourceTable() {
  // The build step has already checked the text, so reading it cannot fail.
  static TNoDestructor<TResourceTable> table(
      ParseResourceTable(BuiltInResourceText(), "foundation/i18n/resources.tsv"));
  return *table;
}
