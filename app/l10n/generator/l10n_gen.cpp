// ql_l10n_gen --out <folder> <data file>...
//
// Reads the message catalogue's data (area files with each message's
// declaration and its English and Russian texts, and per area one file for
// each further language), checks that every message has a sound text in
// every language, and writes app_localizations.h/.cpp, app_texts.h/.cpp and
// the QML singleton Texts.qml into the folder.
// Any problem is reported on standard error, one line each, and the program
// exits with status 1 without writing anything, which stops the build.
#include "app/l10n/generator/catalogue_data.h"
#include "app/l10n/generator/catalogue_emit.h"

#include <filesystem>
#include <fstream>
#include <iostream>

namespace {

// Written whole under a temporary name and renamed, so an interrupted run
// never leaves half a file that a later build would take as current.
bool writeFile(const std::filesystem::path& path, const std::string& content) {
  const auto tmp = path.string() + ".tmp";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out << content;
    if (!out.flush()) return false;
  }
  std::error_code ec;
  std::filesystem::rename(tmp, path, ec);
  return !ec;
}

int usage() {
  std::cerr << "usage: ql_l10n_gen --out <folder> <data file>...\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::filesystem::path out;
  std::vector<std::string> files;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--out" && i + 1 < argc) {
      out = argv[++i];
    } else if (arg.rfind("--", 0) == 0) {
      return usage();
    } else {
      files.push_back(arg);
    }
  }
  if (out.empty() || files.empty()) return usage();

  ql::l10n::Problems problems;
  const auto catalogue = ql::l10n::loadCatalogue(files, problems);
  ql::l10n::EmittedCatalogue code;
  if (problems.empty()) code = ql::l10n::emitCatalogue(catalogue, problems);
  if (!problems.empty()) {
    for (const auto& line : problems.lines) std::cerr << "ql_l10n_gen: error: " << line << "\n";
    std::cerr << "ql_l10n_gen: the message catalogue has " << problems.lines.size()
              << " problem(s); nothing was generated\n";
    return 1;
  }
  for (const auto& [lang, keys] : catalogue.standIns) {
    std::cout << "ql_l10n_gen: note: " << lang << " is marked incomplete; English stands in for " << keys.size()
              << " message(s):";
    for (const auto& k : keys) std::cout << " " << k;
    std::cout << "\n";
  }
  std::error_code ec;
  std::filesystem::create_directories(out, ec);
  if (!writeFile(out / "app_localizations.h", code.header) || !writeFile(out / "app_localizations.cpp", code.source) ||
      !writeFile(out / "app_texts.h", code.textsHeader) || !writeFile(out / "app_texts.cpp", code.textsSource) ||
      !writeFile(out / "Texts.qml", code.textsQml)) {
    std::cerr << "ql_l10n_gen: error: cannot write into " << out << "\n";
    return 1;
  }
  return 0;
}
