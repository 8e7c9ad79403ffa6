#include "app/core/fileindex/index_entry.h"

#include "app/core/util/errors.h"

#include <gtest/gtest.h>

#include <limits>

namespace ql {
namespace {

TEST(IndexEntryTest, RowTable) {
  struct Case {
    const char* row;
    bool accepted;
    IndexEntry expected;
  };
  using Map = std::map<std::string, std::int64_t>;
  const Case cases[] = {
      // 8-item rows.
      {R"(["a/b.txt",12,1700000000123,"ab12",{"d1":5},0,0,0])",
       true,
       {"a/b.txt", 12, 1700000000123, "ab12", VersionVector(Map{{"d1", 5}}), false, 0, false}},
      {R"(["photos",0,0,"",{},0,0,1])", true, {"photos", 0, 0, "", {}, false, 0, true}},
      {R"(["gone.txt",3,4,"h",{"d2":9},1,1700000000999,0])",
       true,
       {"gone.txt", 3, 4, "h", VersionVector(Map{{"d2", 9}}), true, 1700000000999, false}},
      // Legacy 7-item rows are files or tombstones.
      {R"(["old.txt",5,6,"hh",{"d1":1},0,0])",
       true,
       {"old.txt", 5, 6, "hh", VersionVector(Map{{"d1", 1}}), false, 0, false}},
      {R"(["old-gone",0,0,"",{},1,77])", true, {"old-gone", 0, 0, "", {}, true, 77, false}},
      // Nulls read as zero and empty text; a deleted flag other than 1 is live.
      {R"(["n",null,null,null,null,null,null,null])", true, {"n", 0, 0, "", {}, false, 0, false}},
      {R"(["two",1,2,"",{},2,0,2])", true, {"two", 1, 2, "", {}, false, 0, false}},
      {R"(["frac",1.9,2.5,"",{"a":3.7},1.0,0,0])",
       true,
       {"frac", 1, 2, "", VersionVector(Map{{"a", 3}}), true, 0, false}},
      {R"(["vv",1,2,"",{"a":"x","b":4},0,0,0])", true, {"vv", 1, 2, "", VersionVector(Map{{"b", 4}}), false, 0, false}},
      // Rows that are skipped.
      {R"(["",1,2,"",{},0,0,0])", false, {}},
      {R"([5,1,2,"",{},0,0,0])", false, {}},
      {R"(["short",1,2,"",{},0])", false, {}},
      {R"({"path":"x"})", false, {}},
      // Sizes and counters no device writes.
      {R"(["neg",-1,2,"",{},0,0,0])", false, {}},
      {R"(["vneg",1,2,"",{"a":-5},0,0,0])", false, {}},
      {R"(["vmax",1,2,"",{"d1":9223372036854775807,"d2":3},0,0,0])", false, {}},
      {R"(["vhuge",1,2,"",{"d1":1e300},0,0,0])", false, {}},
      {R"(["vedge",1,2,"",{"d1":4611686018427387904},0,0,0])",
       true,
       {"vedge", 1, 2, "", VersionVector(Map{{"d1", VersionVector::kMaxPlausibleCounter}}), false, 0, false}},
      // A huge size is kept; the sums over it saturate.
      {R"(["big",9223372036854775807,2,"",{},0,0,0])",
       true,
       {"big", std::numeric_limits<std::int64_t>::max(), 2, "", {}, false, 0, false}},
  };
  for (const auto& c : cases) {
    const auto parsed = IndexEntry::fromJson(OrderedJson::parse(c.row));
    ASSERT_EQ(parsed.has_value(), c.accepted) << c.row;
    if (c.accepted) {
      EXPECT_EQ(*parsed, c.expected) << c.row;
    }
  }
}

TEST(IndexEntryTest, WronglyTypedItemsFailTheRead) {
  const char* rows[] = {
      R"(["a","12",0,"",{},0,0,0])",  // size as text
      R"(["a",1,"x","",{},0,0,0])",   // mtime as text
      R"(["a",1,0,5,{},0,0,0])",      // hash as a number
      R"(["a",1,0,"",{},true,0,0])",  // deleted as true
      R"(["a",1,0,"",{},0,"0",0])",   // deletedAt as text
      R"(["a",1,0,"",{},0,0,"1"])",   // isDir as text
  };
  for (const char* row : rows) EXPECT_THROW(IndexEntry::fromJson(OrderedJson::parse(row)), FormatError) << row;
}

TEST(IndexEntryTest, RowRoundTripIsByteExact) {
  const IndexEntry e{"dir/ф.txt",   42,   1700000000123, "00ff", VersionVector({{"d1", 1700000000000}}), true,
                     1700000000500, false};
  const std::string row = e.toJson().dump();
  EXPECT_EQ(row, R"(["dir/ф.txt",42,1700000000123,"00ff",{"d1":1700000000000},1,1700000000500,0])");
  EXPECT_EQ(IndexEntry::fromJson(OrderedJson::parse(row)), e);
  // copyWith never touches path, hash or isDir.
  const IndexEntry c = e.copyWith({.size = 1, .deleted = false});
  EXPECT_EQ(c.path, e.path);
  EXPECT_EQ(c.hash, e.hash);
  EXPECT_EQ(c.size, 1);
  EXPECT_FALSE(c.deleted);
  EXPECT_EQ(c.mtimeMs, e.mtimeMs);
}

}  // namespace
}  // namespace ql
