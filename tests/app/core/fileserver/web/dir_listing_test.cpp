#include "app/core/fileserver/web/dir_listing.h"

#include "app/core/fileserver/webdav_server.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <system_error>

namespace ql {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// The server's own hrefs, without a prefix.
const HrefOf kHref = [](const std::vector<std::string>& segments, bool folder) {
  return WebDavServer::href(segments, folder, "");
};

class DirListingTest : public ::testing::Test {
 protected:
  QTemporaryDir tmp_;
  std::string root_ = tmp_.path().toStdString();

  void file(const std::string& rel, std::size_t size, int ageSeconds = 0) {
    fs::create_directories(fs::path(root_ + "/" + rel).parent_path());
    std::ofstream(root_ + "/" + rel) << std::string(size, 'x');
    age(rel, ageSeconds);
  }
  void folder(const std::string& rel, int ageSeconds = 0) {
    fs::create_directories(root_ + "/" + rel);
    age(rel, ageSeconds);
  }
  void age(const std::string& rel, int ageSeconds) {
    fs::last_write_time(root_ + "/" + rel, fs::file_time_type::clock::now() - std::chrono::seconds(ageSeconds));
  }
  json list(const DirListingQuery& q, const std::vector<std::string>& segs = {}) {
    std::string folder = root_;
    for (const auto& s : segs) folder += "/" + s;
    return json::parse(getDirJson(segs, folder, root_, q, kHref));
  }
  static std::vector<std::string> names(const json& doc) {
    std::vector<std::string> out;
    for (const auto& e : doc["entries"]) out.push_back(e["name"]);
    return out;
  }
};

DirListingQuery q(std::int64_t offset, std::int64_t limit, std::string sort = "name", bool desc = false) {
  DirListingQuery out;
  out.offset = offset;
  out.limit = limit;
  out.sort = std::move(sort);
  out.descending = desc;
  return out;
}

TEST_F(DirListingTest, PagesOf250VisibleEntries) {
  // 249 visible items plus the trash; hidden ones are neither listed nor counted.
  for (int i = 0; i < 30; ++i) folder("dir" + std::to_string(100 + i));
  for (int i = 0; i < 219; ++i) file("f" + std::to_string(1000 + i) + ".txt", 1);
  folder("Корзина");
  file(".hidden", 1);
  folder(".git");

  const json all = list(q(0, 0));
  ASSERT_EQ(all["total"], 250);
  ASSERT_EQ(all["entries"].size(), 250u);
  const auto order = names(all);
  EXPECT_EQ(order.front(), "dir100");
  EXPECT_EQ(order[30], "f1000.txt");
  EXPECT_EQ(order.back(), "Корзина");

  struct Case {
    std::int64_t offset, limit;
    std::size_t count;
    std::int64_t start;
  };
  for (const Case& c : {Case{0, 100, 100, 0}, Case{100, 100, 100, 100}, Case{200, 100, 50, 200}, Case{300, 100, 0, 250},
                        Case{0, 0, 250, 0}, Case{120, 0, 130, 120}, Case{-7, 100, 100, 0}, Case{245, -1, 5, 245},
                        Case{10, 1000000, 240, 10}}) {
    SCOPED_TRACE(std::to_string(c.offset) + "/" + std::to_string(c.limit));
    const json page = list(q(c.offset, c.limit));
    EXPECT_EQ(page["total"], 250);
    EXPECT_EQ(page["offset"], c.start);
    EXPECT_EQ(page["limit"], static_cast<std::int64_t>(c.count));
    ASSERT_EQ(page["entries"].size(), c.count);
    const auto got = names(page);
    EXPECT_TRUE(std::equal(got.begin(), got.end(), order.begin() + c.start));
  }
}

TEST_F(DirListingTest, OrderTable) {
  folder("b_dir", 50);
  folder("A_dir", 10);
  folder("Корзина", 1);
  file("c.txt", 30, 300);
  file("B.txt", 10, 100);
  file("a.txt", 20, 200);
  file("z.txt", 20, 200);
  file("big.bin", 5000, 400);
  file(".hidden", 999999, 1000);
  // Give a.txt and z.txt the very same time so the name decides.
  fs::last_write_time(root_ + "/z.txt", fs::last_write_time(root_ + "/a.txt"));

  struct Case {
    std::string sort;
    bool desc;
    std::vector<std::string> expected;
  };
  const std::vector<Case> cases = {
      {"name", false, {"A_dir", "b_dir", "a.txt", "B.txt", "big.bin", "c.txt", "z.txt", "Корзина"}},
      {"name", true, {"b_dir", "A_dir", "z.txt", "c.txt", "big.bin", "B.txt", "a.txt", "Корзина"}},
      {"size", false, {"A_dir", "b_dir", "B.txt", "a.txt", "z.txt", "c.txt", "big.bin", "Корзина"}},
      {"size", true, {"b_dir", "A_dir", "big.bin", "c.txt", "z.txt", "a.txt", "B.txt", "Корзина"}},
      {"time", false, {"b_dir", "A_dir", "big.bin", "c.txt", "a.txt", "z.txt", "B.txt", "Корзина"}},
      {"time", true, {"A_dir", "b_dir", "B.txt", "z.txt", "a.txt", "c.txt", "big.bin", "Корзина"}},
      {"bogus", false, {"A_dir", "b_dir", "a.txt", "B.txt", "big.bin", "c.txt", "z.txt", "Корзина"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sort + (c.desc ? " desc" : " asc"));
    const json doc = list(q(0, 100, c.sort, c.desc));
    EXPECT_EQ(names(doc), c.expected);
    EXPECT_EQ(doc["total"], 8);
  }
}

TEST_F(DirListingTest, DocumentShapeAndHrefs) {
  folder("sub dir/Фото");
  file("sub dir/a b&c#?.txt", 3);
  const std::string text = getDirJson({"sub dir"}, root_ + "/sub dir", root_, q(0, 100), kHref);
  EXPECT_EQ(text,
            "{\"path\":\"/sub dir/\",\"entries\":["
            "{\"name\":\"Фото\",\"dir\":true,\"size\":0,\"href\":\"/sub%20dir/%D0%A4%D0%BE%D1%82%D0%BE/\"},"
            "{\"name\":\"a b&c#?.txt\",\"dir\":false,\"size\":3,\"href\":\"/sub%20dir/a%20b%26c%23%3F.txt\"}],"
            "\"offset\":0,\"limit\":2,\"total\":2}");
  EXPECT_EQ(getDirJson({}, root_ + "/sub dir/Фото", root_, q(0, 100), kHref),
            "{\"path\":\"/\",\"entries\":[],\"offset\":0,\"limit\":0,\"total\":0}");
}

TEST_F(DirListingTest, LinksCountAsTheirTargetOnlyInsideTheRoot) {
  QTemporaryDir outside;
  fs::create_directories(outside.path().toStdString() + "/secret");
  std::ofstream(outside.path().toStdString() + "/secret.txt") << "12345";
  folder("real");
  file("real/inner.txt", 7);
  fs::create_directory_symlink(root_ + "/real", root_ + "/to_real");
  fs::create_symlink(root_ + "/real/inner.txt", root_ + "/to_inner.txt");
  fs::create_directory_symlink(outside.path().toStdString() + "/secret", root_ + "/to_outside_dir");
  fs::create_symlink(outside.path().toStdString() + "/secret.txt", root_ + "/to_outside.txt");
  fs::create_symlink(root_ + "/nowhere", root_ + "/dangling");

  for (const std::string sort : {"name", "size"}) {
    SCOPED_TRACE(sort);
    const json doc = list(q(0, 0, sort));
    std::map<std::string, std::pair<bool, std::int64_t>> got;
    for (const auto& e : doc["entries"]) got[e["name"]] = {e["dir"], e["size"]};
    EXPECT_EQ(got["to_real"], std::make_pair(true, std::int64_t{0}));
    EXPECT_EQ(got["to_inner.txt"], std::make_pair(false, std::int64_t{7}));
    EXPECT_EQ(got["to_outside_dir"], std::make_pair(false, std::int64_t{0}));
    EXPECT_EQ(got["to_outside.txt"], std::make_pair(false, std::int64_t{0}));
    EXPECT_EQ(got["dangling"], std::make_pair(false, std::int64_t{0}));
    EXPECT_EQ(doc["total"], 6);
  }
}

TEST_F(DirListingTest, MissingFolderFails) {
  EXPECT_THROW(getDirJson({"nope"}, root_ + "/nope", root_, q(0, 100), kHref), std::system_error);
}

TEST(DirListingQueryTest, ParamsTable) {
  struct Case {
    std::optional<std::string> offset, limit, sort, dir;
    std::int64_t wantOffset, wantLimit;
    std::string wantSort;
    bool wantDesc;
  };
  const std::vector<Case> cases = {
      {std::nullopt, std::nullopt, std::nullopt, std::nullopt, 0, 100, "name", false},
      {"20", "5", "size", "desc", 20, 5, "size", true},
      {"abc", "1e3", "time", "DESC", 0, 100, "time", false},
      {"", "", "", "asc", 0, 100, "", false},
      {"-3", "0", "name", "desc ", -3, 0, "name", false},
      {"99999999999999999999", "7x", std::nullopt, std::nullopt, 0, 100, "name", false},
  };
  for (const Case& c : cases) {
    const auto got = DirListingQuery::fromParams(c.offset, c.limit, c.sort, c.dir);
    EXPECT_EQ(got.offset, c.wantOffset);
    EXPECT_EQ(got.limit, c.wantLimit);
    EXPECT_EQ(got.sort, c.wantSort);
    EXPECT_EQ(got.descending, c.wantDesc);
  }
}

}  // namespace
}  // namespace ql
