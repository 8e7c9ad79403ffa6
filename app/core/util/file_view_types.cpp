#include "app/core/util/file_view_types.h"

#include <QString>

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>

namespace ql {

namespace {

enum Kind : std::uint16_t {
  kImage = 1 << 0,
  kSvg = 1 << 1,
  kVideo = 1 << 2,
  kPdf = 1 << 3,
  kHtmlDoc = 1 << 4,
  kUrlShortcut = 1 << 5,
  kText = 1 << 6,
  kAudio = 1 << 7,
  kArchive = 1 << 8,
};

struct FileType {
  std::string_view suffix;  // lower case, without the leading dot
  std::uint16_t kinds;
  std::string_view mime;  // empty: the server answers application/octet-stream
};

// One row per suffix. Several kinds share a row where lists overlap (ts is
// text and video, url a shortcut and text, svg an image and SVG). Suffixes
// with a dot inside count for isArchiveFile only; the media type is looked
// up by the last extension.
constexpr std::array kFileTypes = std::to_array<FileType>({
    // Images.
    {"jpg", kImage, "image/jpeg"},
    {"jpeg", kImage, "image/jpeg"},
    {"jpe", kImage, ""},
    {"jfif", kImage, ""},
    {"png", kImage, "image/png"},
    {"apng", kImage, ""},
    {"gif", kImage, "image/gif"},
    {"webp", kImage, "image/webp"},
    {"bmp", kImage, ""},
    {"wbmp", kImage, ""},
    {"dib", kImage, ""},
    {"heic", kImage, "image/heic"},
    {"heif", kImage, ""},
    {"ico", kImage, ""},
    {"cur", kImage, ""},
    {"avif", kImage, ""},
    {"tif", kImage, ""},
    {"tiff", kImage, ""},
    {"svg", kImage | kSvg, "image/svg+xml"},
    // Video.
    {"mp4", kVideo, "video/mp4"},
    {"mov", kVideo, "video/quicktime"},
    {"mkv", kVideo, "video/x-matroska"},
    {"avi", kVideo, ""},
    {"webm", kVideo, "video/webm"},
    {"m4v", kVideo, ""},
    {"3gp", kVideo, ""},
    {"flv", kVideo, ""},
    {"wmv", kVideo, ""},
    {"mpg", kVideo, ""},
    {"mpeg", kVideo, ""},
    {"ts", kVideo | kText, ""},
    // Documents.
    {"pdf", kPdf, "application/pdf"},
    {"mht", kHtmlDoc, ""},
    {"mhtml", kHtmlDoc, ""},
    {"html", kHtmlDoc, "text/html"},
    {"htm", kHtmlDoc, "text/html"},
    {"xhtml", kHtmlDoc, ""},
    {"url", kUrlShortcut | kText, ""},
    // Text.
    {"txt", kText, "text/plain"},
    {"text", kText, ""},
    {"md", kText, ""},
    {"markdown", kText, ""},
    {"rst", kText, ""},
    {"log", kText, ""},
    {"csv", kText, ""},
    {"tsv", kText, ""},
    {"json", kText, "application/json"},
    {"jsonl", kText, ""},
    {"xml", kText, "application/xml"},
    {"yaml", kText, ""},
    {"yml", kText, ""},
    {"ini", kText, ""},
    {"cfg", kText, ""},
    {"conf", kText, ""},
    {"toml", kText, ""},
    {"properties", kText, ""},
    {"env", kText, ""},
    {"py", kText, ""},
    {"dart", kText, ""},
    {"js", kText, "application/javascript"},
    {"mjs", kText, ""},
    {"cjs", kText, ""},
    {"jsx", kText, ""},
    {"tsx", kText, ""},
    {"css", kText, "text/css"},
    {"scss", kText, ""},
    {"sass", kText, ""},
    {"less", kText, ""},
    {"c", kText, ""},
    {"h", kText, ""},
    {"cpp", kText, ""},
    {"hpp", kText, ""},
    {"cc", kText, ""},
    {"cxx", kText, ""},
    {"hxx", kText, ""},
    {"java", kText, ""},
    {"kt", kText, ""},
    {"kts", kText, ""},
    {"go", kText, ""},
    {"rs", kText, ""},
    {"rb", kText, ""},
    {"php", kText, ""},
    {"sql", kText, ""},
    {"sh", kText, ""},
    {"bash", kText, ""},
    {"zsh", kText, ""},
    {"fish", kText, ""},
    {"bat", kText, ""},
    {"cmd", kText, ""},
    {"ps1", kText, ""},
    {"gradle", kText, ""},
    {"pl", kText, ""},
    {"lua", kText, ""},
    {"r", kText, ""},
    {"swift", kText, ""},
    {"m", kText, ""},
    {"mm", kText, ""},
    {"vue", kText, ""},
    {"svelte", kText, ""},
    {"tex", kText, ""},
    {"srt", kText, ""},
    {"vtt", kText, ""},
    {"makefile", kText, ""},
    {"dockerfile", kText, ""},
    {"gitignore", kText, ""},
    {"editorconfig", kText, ""},
    // Audio.
    {"m4a", kAudio, ""},
    {"mp3", kAudio, "audio/mpeg"},
    {"aac", kAudio, ""},
    {"wav", kAudio, "audio/wav"},
    {"ogg", kAudio, ""},
    {"oga", kAudio, ""},
    {"opus", kAudio, ""},
    {"flac", kAudio, ""},
    {"amr", kAudio, ""},
    {"aiff", kAudio, ""},
    {"aif", kAudio, ""},
    {"wma", kAudio, ""},
    // Archives.
    {"zip", kArchive, "application/zip"},
    {"tar", kArchive, ""},
    {"tar.gz", kArchive, ""},
    {"tgz", kArchive, ""},
    {"tar.bz2", kArchive, ""},
    {"tbz", kArchive, ""},
    {"tbz2", kArchive, ""},
    {"tar.xz", kArchive, ""},
    {"txz", kArchive, ""},
    // Served with a type of their own, shown by no viewer.
    {"doc", 0, "application/msword"},
    {"docx", 0, "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
    {"xls", 0, "application/vnd.ms-excel"},
    {"xlsx", 0, "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
    {"apk", 0, "application/vnd.android.package-archive"},
});

char lowerAscii(char32_t c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : static_cast<char>(c); }

// The extension after the last dot, lower-cased; none when there is no dot
// or it holds a character no suffix has.
template <typename Text>
std::optional<std::string> extensionOf(const Text& name) {
  constexpr std::size_t kLongest = 16;
  std::string reversed;
  for (auto i = name.size(); i > 0; --i) {
    const char32_t c = name[i - 1];
    if (c == '.') {
      std::reverse(reversed.begin(), reversed.end());
      return reversed;
    }
    if (c >= 0x80 || reversed.size() == kLongest) return std::nullopt;
    reversed.push_back(lowerAscii(c));
  }
  return std::nullopt;
}

const FileType* rowFor(const std::optional<std::string>& extension) {
  if (!extension) return nullptr;
  for (const FileType& row : kFileTypes) {
    if (row.suffix == *extension) return &row;
  }
  return nullptr;
}

template <typename Text>
bool hasKind(const Text& name, std::uint16_t kind) {
  const FileType* row = rowFor(extensionOf(name));
  return row != nullptr && (row->kinds & kind) != 0;
}

struct Utf16 {
  QStringView text;
  qsizetype size() const { return text.size(); }
  char32_t operator[](qsizetype i) const { return text[i].unicode(); }
};

struct Utf8 {
  std::string_view text;
  std::size_t size() const { return text.size(); }
  char32_t operator[](std::size_t i) const { return static_cast<unsigned char>(text[i]); }
};

}  // namespace

bool isImageName(QStringView name) { return hasKind(Utf16{name}, kImage); }
bool isSvgName(QStringView name) { return hasKind(Utf16{name}, kSvg); }
bool isVideoName(QStringView name) { return hasKind(Utf16{name}, kVideo); }
bool isPdfName(QStringView name) { return hasKind(Utf16{name}, kPdf); }
bool isHtmlDocName(QStringView name) { return hasKind(Utf16{name}, kHtmlDoc); }
bool isUrlShortcutName(QStringView name) { return hasKind(Utf16{name}, kUrlShortcut); }
bool isTextName(QStringView name) { return hasKind(Utf16{name}, kText); }
bool isAudioFile(QStringView name) { return hasKind(Utf16{name}, kAudio); }

bool isArchiveFile(QStringView name) {
  const QString lower = name.toString().toLower();
  for (const FileType& row : kFileTypes) {
    if ((row.kinds & kArchive) == 0) continue;
    const QString suffix = QLatin1Char('.') + QLatin1String(row.suffix.data(), qsizetype(row.suffix.size()));
    if (lower.endsWith(suffix)) return true;
  }
  return false;
}

bool looksBinary(QByteArrayView bytes) {
  constexpr qsizetype kLooked = 8192;
  return bytes.first(std::min(bytes.size(), kLooked)).contains('\0');
}

std::string mimeTypeOf(std::string_view name) {
  const FileType* row = rowFor(extensionOf(Utf8{name}));
  if (row == nullptr || row->mime.empty()) return "application/octet-stream";
  return std::string(row->mime);
}

}  // namespace ql
