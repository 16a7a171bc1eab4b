/*
 * Builds a real tray for languages 1 and 2 and checks the tooltip through each state change, the
 * order and default of the menu, and that each item calls its own callback.
 */
#include "helper/HelperTray.h"

#include <gtest/gtest.h>

#include "foundation/i18n/ResourceManager.h"
#include "helper/QtTestApplication.h"

namespace {

TEST(HelperTrayTest, TooltipAndMenuInTheUsersLanguage) {
  TestApplication();
  struct TCase {
    int m_Language;
    QString m_Running;
    QString m_Stopped;
    QString m_Open;
    QString m_About;
  };
  for (const TCase& c :
       {TCase{1, "Nodrix is running", "Nodrix is not running!", "Open Nodrix", "About..."},
        TCase{2, "Nodrix está en marcha", "Nodrix no está en marcha!", "Abrir Nodrix",
              "Acerca de..."}}) {
    // Separate counts for each callback, so a swap of the two items shows.
    int opened = 0;
    int about = 0;
    THelperTray tray(
        TResourceManager::Instance(), c.m_Language, [&] { ++opened; }, [&] { ++about; });
    EXPECT_EQ(tray.Icon().toolTip(), c.m_Stopped) << "not running until the service answers";
    tray.SetServiceRunning(true);
    EXPECT_EQ(tray.Icon().toolTip(), c.m_Running);
    tray.SetServiceRunning(false);
    EXPECT_EQ(tray.Icon().toolTip(), c.m_Stopped);

    const QList<QAction*> items = tray.Menu().actions();
    // There are three entries because the separator is an action too.
    ASSERT_EQ(items.size(), 3);
    EXPECT_EQ(items[0]->text(), c.m_Open);
    EXPECT_EQ(tray.Menu().defaultAction(), items[0]) << "Open Nodrix is the default item";
    EXPECT_TRUE(items[1]->isSeparator());
    EXPECT_EQ(items[2]->text(), c.m_About);
    // Triggering the items calls the same callbacks that the user's clicks would.
    items[0]->trigger();
    items[2]->trigger();
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(about, 1);
  }
}

}  // namespace
