// The pages' navigator: a page alone goes nowhere; pointed at a router it
// follows the router's stack, and forgets the router when it goes.
#include "app/ui/kit/navigator.h"

#include "tests/support/qt_print.h"
#include "tests/support/ui/stack_router.h"
#include "tests/support/ui/view_harness.h"

#include <QQmlEngine>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace ql::test {
namespace {

const char* kPage = R"(
import QtQuick
import QtQuick.Controls
import Quillon.Ui
Page {
    objectName: "page"
    property bool back: Navigator.canGoBack
    property string at: Navigator.location
    function open(location) { return Navigator.push(location) }
    function close() { return Navigator.pop() }
}
)";

bool call(QObject* page, const char* method, QVariant arg = {}) {
  QVariant result;
  const bool invoked =
      arg.isValid() ? QMetaObject::invokeMethod(page, method, Q_RETURN_ARG(QVariant, result), Q_ARG(QVariant, arg))
                    : QMetaObject::invokeMethod(page, method, Q_RETURN_ARG(QVariant, result));
  return invoked && result.toBool();
}

TEST(Navigator, APageShownWithoutARouterGoesNowhere) {
  ViewHarness h;
  ASSERT_TRUE(h.loadQml(kPage)) << h.errors().join('\n');
  QObject* page = h.root();
  EXPECT_FALSE(page->property("back").toBool());
  EXPECT_FALSE(call(page, "open", QStringLiteral("/routing")));
  EXPECT_FALSE(call(page, "close"));
  EXPECT_EQ(page->property("at").toString(), QString());
  EXPECT_TRUE(h.errors().isEmpty()) << h.errors().join('\n');
}

TEST(Navigator, BindingsFollowTheRouterAndForgetItWhenItGoes) {
  ViewHarness h;
  ASSERT_TRUE(h.loadQml(kPage)) << h.errors().join('\n');
  QObject* page = h.root();
  auto router = std::make_unique<StackRouter>();
  Navigator::of(*h.view().engine())->setRouter(router.get(), router.get());
  EXPECT_FALSE(page->property("back").toBool());
  EXPECT_EQ(page->property("at").toString(), QStringLiteral("/"));

  EXPECT_TRUE(call(page, "open", QStringLiteral("/routing")));
  EXPECT_EQ(router->stack, (std::vector<QString>{QStringLiteral("/"), QStringLiteral("/routing")}));
  EXPECT_TRUE(page->property("back").toBool());
  EXPECT_EQ(page->property("at").toString(), QStringLiteral("/routing"));

  // The router moving by itself (a deep link, the shell's tabs) shows too.
  router->go(QStringLiteral("/settings"));
  EXPECT_FALSE(page->property("back").toBool());
  EXPECT_EQ(page->property("at").toString(), QStringLiteral("/settings"));
  router->push(QStringLiteral("/logs"));
  EXPECT_TRUE(page->property("back").toBool());

  router.reset();
  EXPECT_FALSE(page->property("back").toBool());
  EXPECT_EQ(page->property("at").toString(), QString());
  EXPECT_FALSE(call(page, "open", QStringLiteral("/routing")));
  EXPECT_TRUE(h.errors().isEmpty()) << h.errors().join('\n');
}

}  // namespace
}  // namespace ql::test
