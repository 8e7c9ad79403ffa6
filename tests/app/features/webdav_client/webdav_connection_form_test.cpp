// The connection form without a display: what a changed address does to
// the fields, and what Save makes of them.
#include "app/features/webdav_client/webdav_connection_form.h"

#include <QClipboard>
#include <QGuiApplication>

#include <gtest/gtest.h>

namespace ql {
namespace {

TEST(WebDavConnectionFormTest, AnAddressWithCredentialsMovesThemIntoTheirFields) {
  const WebDavFormFields typed{"Work", "", "old-login", "old-pw"};
  struct Case {
    const char* what;
    const char* address;
    std::optional<WebDavFormFields> expected;
  };
  const Case cases[] = {
      {"login and password", "https://bob:s%40cret@dav.example.org/files/",
       WebDavFormFields{"Work", "https://dav.example.org/files/", "bob", "s@cret"}},
      {"login only empties the password", "https://bob@dav.example.org/",
       WebDavFormFields{"Work", "https://dav.example.org/", "bob", ""}},
      {"an e-mail-like text changes nothing", "bob@example.org", std::nullopt},
      {"no credentials changes nothing", "https://dav.example.org/", std::nullopt},
      {"an empty user information changes nothing", "https://@dav.example.org/", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(fieldsForAddress(typed, c.address), c.expected) << c.what;
}

TEST(WebDavConnectionFormTest, SaveTable) {
  struct Case {
    const char* what;
    WebDavFormFields fields;
    std::optional<WebDavConnection> expected;
  };
  const Case cases[] = {
      {"trimmed name and address",
       {"  Work ", " https://h/dav/ ", "", ""},
       WebDavConnection{"id1", "Work", "https://h/dav/", "", ""}},
      {"typed login wins over the address's, untrimmed",
       {"W", "https://inside:pw@h/", " typed", ""},
       WebDavConnection{"id1", "W", "https://h/", " typed", "pw"}},
      {"typed password wins",
       {"W", "https://inside:pw@h/", "", "typed"},
       WebDavConnection{"id1", "W", "https://h/", "inside", "typed"}},
      {"an address without scheme is kept as typed",
       {"W", "dav.example.org/x", "", ""},
       WebDavConnection{"id1", "W", "dav.example.org/x", "", ""}},
      {"no name", {"  ", "https://h/", "", ""}, std::nullopt},
      {"no address", {"W", "   ", "u", "p"}, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(connectionFromForm(c.fields, "id1"), c.expected) << c.what;
}

TEST(WebDavConnectionFormTest, TheFormKeepsItsIdShowsTheRefusalAndPastesTrimmed) {
  WebDavConnectionForm form;
  form.fill("c-7", "Old", "https://h/", "u", "p");
  EXPECT_TRUE(form.passwordHidden());
  form.setName(" ");
  EXPECT_FALSE(form.submit());
  EXPECT_TRUE(form.needNameAndAddress());
  form.setName("New");
  QGuiApplication::clipboard()->setText("  https://alice:pw2@other.example.org/dav/ \n");
  form.paste();
  EXPECT_EQ(form.fields(), (WebDavFormFields{"New", "https://other.example.org/dav/", "alice", "pw2"}));
  ASSERT_TRUE(form.submit());
  EXPECT_FALSE(form.needNameAndAddress());
  const QVariantMap r = form.result();
  EXPECT_EQ(r.value("id").toString(), "c-7");
  EXPECT_EQ(r.value("url").toString(), "https://other.example.org/dav/");
  EXPECT_EQ(r.value("login").toString(), "alice");
  QGuiApplication::clipboard()->setText("   ");
  form.paste();
  EXPECT_EQ(form.address(), "https://other.example.org/dav/");
}

}  // namespace
}  // namespace ql
