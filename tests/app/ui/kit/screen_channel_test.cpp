// The screens' contract: what a view-model (a plain object or a list model)
// says on its `screen` shows in its page's outlet, worded in the page's
// language; going somewhere, back or closing reaches the Navigator; a part's
// messages show on its owner's page unless its own outlet holds them; what
// is said after the page has gone goes nowhere.
#include "app/ui/kit/screen_channel.h"

#include "app/l10n/app_localizations.h"
#include "app/ui/kit/navigator.h"
#include "tests/support/qt_print.h"
#include "tests/support/ui/stack_router.h"
#include "tests/support/ui/view_harness.h"

#include <QAbstractListModel>
#include <QQmlEngine>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

namespace ql::test {
namespace {

class PlainScreenModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(ql::ScreenChannel* screen READ screen CONSTANT)
 public:
  ScreenChannel* screen() { return &screen_; }

 private:
  ScreenChannel screen_{this};
};

class ListScreenModel : public QAbstractListModel {
  Q_OBJECT
  Q_PROPERTY(ql::ScreenChannel* screen READ screen CONSTANT)
 public:
  int rowCount(const QModelIndex& = {}) const override { return 0; }
  QVariant data(const QModelIndex&, int) const override { return {}; }
  ScreenChannel* screen() { return &screen_; }

 private:
  ScreenChannel screen_{this};
};

const char* kPage = R"(
import QtQuick
import QtQuick.Controls
import Quillon.Ui
Page {
    ScreenOutlet { objectName: "outlet"; channel: vm.screen }
}
)";

QString shownText(ViewHarness& h, const QString& outlet) {
  QObject* bar = h.findObject(outlet);
  return bar != nullptr && bar->property("shown").toBool() ? bar->property("text").toString() : QString();
}

// Each kind of view-model, shown on a page in Russian.
struct Kind {
  const char* name;
  std::function<std::unique_ptr<QObject>()> make;
};

const std::vector<Kind>& kinds() {
  static const std::vector<Kind> all = {
      {"plain", [] { return std::make_unique<PlainScreenModel>(); }},
      {"list", [] { return std::make_unique<ListScreenModel>(); }},
  };
  return all;
}

ScreenChannel& channelOf(QObject& model) { return *model.property("screen").value<ScreenChannel*>(); }

TEST(ScreenChannel, MessagesShowInThePagesSnackBarInItsLanguage) {
  const std::unique_ptr<AppLocalizations> russian = createAppLocalizations("ru");
  for (const Kind& kind : kinds()) {
    SCOPED_TRACE(kind.name);
    std::unique_ptr<QObject> model = kind.make();
    ScreenChannel& screen = channelOf(*model);
    QSignalSpy said(&screen, &ScreenChannel::messageRequested);
    auto h = std::make_unique<ViewHarness>(QSize{420, 720}, LocaleCode{"ru", {}, {}});
    h->setViewModel("vm", model.get());
    ASSERT_TRUE(h->loadQml(kPage)) << h->errors().join('\n');

    struct Case {
      std::function<void()> say;
      QString shown;
      QString key;
    };
    const std::vector<Case> cases = {
        {[&] { screen.sayKey(QStringLiteral("fbOpFailed")); }, russian->fbOpFailed(), "fbOpFailed"},
        {[&] { screen.sayKey(QStringLiteral("miscMockEnabled"), QStringLiteral("Казань")); },
         russian->miscMockEnabled(QStringLiteral("Казань")), "miscMockEnabled"},
        {[&] { screen.sayKey(QStringLiteral("routingFoundRussianApps"), 3); }, russian->routingFoundRussianApps(3),
         "routingFoundRussianApps"},
        {[&] { screen.say(QStringLiteral("Готово <b>1</b>")); }, QStringLiteral("Готово <b>1</b>"), QString()},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.shown.toStdString());
      said.clear();
      c.say();
      ASSERT_TRUE(h->waitFor([&] { return shownText(*h, "outlet") == c.shown; }));
      ASSERT_EQ(said.size(), 1);
      EXPECT_EQ(said.at(0).at(0).toString(), c.shown);
      EXPECT_EQ(said.at(0).at(1).toString(), c.key);
    }
    h->settle();
    if (std::string(kind.name) == "list") h->savePng("ui", "screen-outlet-message");

    // Nothing to show: no message, the one shown stays.
    said.clear();
    screen.say({});
    screen.sayKey(QStringLiteral("noSuchMessageKey"));
    screen.sayKey(QStringLiteral("routingFoundRussianApps"), QStringLiteral("not a count"));
    EXPECT_EQ(said.size(), 0);
    EXPECT_EQ(shownText(*h, "outlet"), QStringLiteral("Готово <b>1</b>"));
    h.reset();
  }
}

TEST(ScreenChannel, GoingSomewhereBackOrClosingReachesTheNavigator) {
  for (const Kind& kind : kinds()) {
    SCOPED_TRACE(kind.name);
    std::unique_ptr<QObject> model = kind.make();
    ScreenChannel& screen = channelOf(*model);
    StackRouter router;
    auto h = std::make_unique<ViewHarness>();
    h->setViewModel("vm", model.get());
    ASSERT_TRUE(h->loadQml(kPage)) << h->errors().join('\n');
    Navigator::of(*h->view().engine())->setRouter(&router, &router);

    screen.open(QStringLiteral("/routing"));
    screen.open(QStringLiteral("/split-tunneling"));
    EXPECT_EQ(router.stack, (std::vector<QString>{"/", "/routing", "/split-tunneling"}));
    screen.back();
    EXPECT_EQ(router.stack, (std::vector<QString>{"/", "/routing"}));
    screen.close();
    EXPECT_EQ(router.stack, (std::vector<QString>{"/"}));
    EXPECT_TRUE(h->errors().isEmpty()) << h->errors().join('\n');
    h.reset();
  }
}

// A part (a list in a sheet) adopted by its owner: its messages show on the
// owner's page, in the owner's page's language, while the part's own outlet
// does not hold them, and only there while it does; its navigation goes
// through the owner's outlet once.
TEST(ScreenChannel, APartSpeaksThroughItsOwnerUnlessItsOutletHoldsIt) {
  const std::unique_ptr<AppLocalizations> russian = createAppLocalizations("ru");
  PlainScreenModel owner;
  ListScreenModel part;
  channelOf(owner).adopt(*part.screen());
  StackRouter router;
  auto h = std::make_unique<ViewHarness>(QSize{420, 720}, LocaleCode{"ru", {}, {}});
  h->setViewModel("vm", &owner);
  h->setViewModel("part", &part);
  ASSERT_TRUE(h->loadQml(R"(
import QtQuick
import QtQuick.Controls
import Quillon.Ui
Page {
    property alias holding: partOutlet.holding
    ScreenOutlet { objectName: "outlet"; channel: vm.screen }
    Item {
        width: parent.width; height: parent.height / 2
        ScreenOutlet { id: partOutlet; objectName: "partOutlet"; channel: part.screen }
    }
}
)")) << h->errors().join('\n');
  Navigator::of(*h->view().engine())->setRouter(&router, &router);

  part.screen()->sayKey(QStringLiteral("routingInvalidDomain"));
  ASSERT_TRUE(h->waitFor([&] { return shownText(*h, "outlet") == russian->routingInvalidDomain(); }));
  EXPECT_EQ(shownText(*h, "partOutlet"), QString());
  part.screen()->open(QStringLiteral("/servers"));
  EXPECT_EQ(router.stack, (std::vector<QString>{"/", "/servers"}));

  h->root()->setProperty("holding", true);
  QMetaObject::invokeMethod(h->findObject("outlet"), "hide");
  part.screen()->sayKey(QStringLiteral("fbOpFailed"));
  ASSERT_TRUE(h->waitFor([&] { return shownText(*h, "partOutlet") == russian->fbOpFailed(); }));
  EXPECT_EQ(shownText(*h, "outlet"), QString());
  part.screen()->back();
  EXPECT_EQ(router.stack, (std::vector<QString>{"/"}));
  h->settle();
  h->savePng("ui", "screen-outlet-part-holding");
  EXPECT_TRUE(h->errors().isEmpty()) << h->errors().join('\n');
  h.reset();
}

// A view-model that outlives its page (the lock settings): what it says
// with no page goes nowhere, and the next page it is shown on takes over.
TEST(ScreenChannel, WhatIsSaidAfterThePageHasGoneIsDropped) {
  PlainScreenModel model;
  ScreenChannel& screen = *model.screen();
  QSignalSpy said(&screen, &ScreenChannel::messageRequested);
  {
    ViewHarness first;
    first.setViewModel("vm", &model);
    ASSERT_TRUE(first.loadQml(kPage)) << first.errors().join('\n');
  }
  screen.sayKey(QStringLiteral("fbOpFailed"));
  screen.say(QStringLiteral("late"));
  screen.open(QStringLiteral("/routing"));
  screen.close();
  // Worded in English, as without any page.
  ASSERT_EQ(said.size(), 2);
  EXPECT_EQ(said.at(0).at(0).toString(), createAppLocalizations("en")->fbOpFailed());

  ViewHarness second(QSize{420, 720}, LocaleCode{"ru", {}, {}});
  second.setViewModel("vm", &model);
  ASSERT_TRUE(second.loadQml(kPage)) << second.errors().join('\n');
  EXPECT_EQ(shownText(second, "outlet"), QString());
  screen.sayKey(QStringLiteral("fbOpFailed"));
  EXPECT_TRUE(
      second.waitFor([&] { return shownText(second, "outlet") == createAppLocalizations("ru")->fbOpFailed(); }));
  EXPECT_TRUE(second.errors().isEmpty()) << second.errors().join('\n');
}

}  // namespace
}  // namespace ql::test

#include "screen_channel_test.moc"
