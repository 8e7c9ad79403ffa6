// Whole configurations compared byte for byte with reviewed files.
//
// Every golden/<case>.input.json holds builder inputs (see
// `vpn_config_tool --help`); golden/<case>.json is the expected text. To
// regenerate after an intended change, run the test program with
// QL_REGENERATE_GOLDEN=1 and review `git diff` of the golden folder.
#include "app/core/vpn/sing_box_config_input.h"
#include "config_invariants.h"
#include "tests/support/run_program.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace ql::test {
namespace {

namespace fs = std::filesystem;

fs::path goldenDir() { return fs::path(QL_SOURCE_DIR) / "tests/app/core/vpn/golden"; }

std::string readFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// A case is found by its input file: "empty.input.json" gives "empty", while the expected
// "empty.json" lacks the suffix and is passed over. Adding an input file is therefore enough to
// add a case.
std::vector<std::string> caseNames() {
  std::vector<std::string> names;
  const std::string suffix = ".input.json";
  for (const auto& e : fs::directory_iterator(goldenDir())) {
    const std::string f = e.path().filename().string();
    if (f.size() > suffix.size() && f.ends_with(suffix)) names.push_back(f.substr(0, f.size() - suffix.size()));
  }
  // Directory iteration has no defined order; sorting keeps the cases in the same order on every
  // machine.
  std::sort(names.begin(), names.end());
  return names;
}

// Only the exact value "1" turns regeneration on; an unset variable, "0" or "true" leaves the
// golden files untouched.
bool regenerating() {
  const char* v = std::getenv("QL_REGENERATE_GOLDEN");
  return v && std::string(v) == "1";
}

TEST(SingBoxGolden, EveryCaseMatchesItsReviewedTextAndIsSound) {
  const auto names = caseNames();
  // A wrong or empty folder would otherwise pass, since the loop would have nothing to compare.
  ASSERT_FALSE(names.empty());
  for (const auto& name : names) {
    SCOPED_TRACE(name);
    SingBoxConfigBuilder b = singBoxBuilderFromJson(OrderedJson::parse(readFile(goldenDir() / (name + ".input.json"))));
    // The golden files end with a newline that the builder's text does not include, so it is added
    // here for both writing and comparing.
    const std::string text = b.buildJsonString() + "\n";
    const fs::path expectedPath = goldenDir() / (name + ".json");
    if (regenerating()) {
      // The temporary stream closes right away, so the comparison below already reads the new text
      // and passes. In this mode the invariant check is what can still reject a bad configuration.
      std::ofstream(expectedPath, std::ios::binary) << text;
    }
    // A missing file ends the test here, and the cases after it are not looked at. A mismatch
    // below is recorded and the loop goes on.
    ASSERT_TRUE(fs::exists(expectedPath)) << "no golden file; run with QL_REGENERATE_GOLDEN=1 and review it";
    EXPECT_EQ(text, readFile(expectedPath));
    const auto violations = configViolations(OrderedJson::parse(text));
    EXPECT_TRUE(violations.empty()) << ::testing::PrintToString(violations);
  }
}

// The harness prints exactly the same text (besides the builder's warnings
// about servers it leaves out, which go to standard error).
TEST(SingBoxGolden, ToolPrintsTheGoldenText) {
  for (const auto& name : caseNames()) {
    SCOPED_TRACE(name);
    const auto r =
        runBuiltProgram("vpn_config_tool", {"build-config", (goldenDir() / (name + ".input.json")).string()});
    EXPECT_EQ(r.exitCode, 0) << r.output;
    std::string document;
    std::istringstream lines(r.output);
    // The captured output can hold warnings among the lines of the document. Lines that begin with
    // the builder's log prefix are dropped, and the rest get back the newline that getline
    // removed.
    for (std::string line; std::getline(lines, line);) {
      if (!line.starts_with("ql.singbox: ")) document += line + "\n";
    }
    EXPECT_EQ(document, readFile(goldenDir() / (name + ".json")));
  }
}

// Runs the tool on one faulty input after another. Each must end with exit code 1 and a message
// naming the problem, and must print no part of a configuration.
TEST(SingBoxGolden, ToolRejectsBadInputWithAClearMessage) {
  const fs::path dir = fs::temp_directory_path() / ("ql_build_config_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  struct Case {
    std::string input;
    const char* message;
  };
  // Nested this deep and followed by another key, the input exhausted the
  // stack while it was read.
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  const Case cases[] = {
      {R"({"servers":)" + deep + R"(,"tunMtu":1280})", "input is nested more than 64 levels deep"},
      {R"({"selectedServerID":"a"})", "unknown input key \"selectedServerID\""},
      {R"({"tunMtu":"1420"})", "\"tunMtu\": expected an integer"},
      {R"({"adBlockMode":"dns"})", "\"adBlockMode\": expected one of"},
      {R"({"ruDomains":["a",1]})", "\"ruDomains\": expected an array of strings"},
      {R"({"servers":[{"id":"a","name":"a","address":"h","port":1,"runtimeType":"Vless"}]})", "Invalid union type"},
      {R"([1,2])", "must be a JSON object"},
      {R"({"servers": )", "parse error"},
  };
  for (const auto& c : cases) {
    // The trace is cut to 80 characters because the nested case alone is over 200000 characters
    // long.
    SCOPED_TRACE(c.input.substr(0, 80));
    // Every case reuses this path; opening the stream truncates the file, so nothing of a longer
    // earlier input remains.
    const fs::path input = dir / "input.json";
    std::ofstream(input, std::ios::binary) << c.input;
    const auto r = runBuiltProgram("vpn_config_tool", {"build-config", input.string()});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.output.find(c.message), std::string::npos) << r.output;
    // The "outbounds" key stands for the configuration itself: finding it would mean the tool
    // printed a document despite the error.
    EXPECT_EQ(r.output.find("\"outbounds\""), std::string::npos);
  }
  const auto missing = runBuiltProgram("vpn_config_tool", {"build-config", (dir / "absent.json").string()});
  EXPECT_NE(missing.exitCode, 0);
  EXPECT_NE(missing.output.find("cannot read"), std::string::npos);
  fs::remove_all(dir);
}

TEST(SingBoxGolden, ToolHelpNamesEveryInputKey) {
  const auto r = runBuiltProgram("vpn_config_tool", {"--help"});
  EXPECT_EQ(r.exitCode, 0);
  // This list is written by hand. A key added to the reader is not covered here until it is listed
  // too.
  for (const char* key : {"servers",
                          "selectedServerId",
                          "directDefault",
                          "autoPoolIds",
                          "altProbeIds",
                          "probeInboundsEnabled",
                          "adBlockMode",
                          "ruDirect",
                          "ruTargetServerId",
                          "ruDomains",
                          "ruWideDomains",
                          "geoipRuEnabled",
                          "forceTunnelEntries",
                          "homeLanCidrs",
                          "homeRouteServerId",
                          "tunMtu",
                          "logLevel",
                          "isLinux",
                          "dnsResolver",
                          "adguardDnsPrimary",
                          "adguardDnsSecondary",
                          "connectivityCheckHost"}) {
    // The four spaces before and the one after make this match a key's own entry in the help, not
    // a longer key that begins the same way. The reader is then given the key with a null value,
    // which it must take without throwing.
    EXPECT_NE(r.output.find(std::string("    ") + key + " "), std::string::npos) << key;
    // And the reader accepts it.
    EXPECT_NO_THROW({ (void)singBoxBuilderFromJson(OrderedJson::parse(std::string(R"({")") + key + R"(":null})")); })
        << key;
  }
}

}  // namespace
}  // namespace ql::test
