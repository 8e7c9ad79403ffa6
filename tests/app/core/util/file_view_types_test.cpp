/*
 * Runs tables of file names and byte strings through the name classifiers, the zero-byte check and
 * the MIME look-up. For the first table, answersFor asks nine predicates about one name and show
 * turns the result into words, so a row states the full set of kinds and a surplus kind fails just
 * as a missing one does. The other tests call the functions directly.
 */
#include "app/core/util/file_view_types.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

namespace ql {
namespace {

// answersFor fills these fields by position, and as they share one type the compiler would accept
// two swapped entries; keep both orders in step.
struct Answers {
  bool image, svg, video, pdf, html, url, text, audio, archive;
  bool operator==(const Answers&) const = default;
};

Answers answersFor(const QString& name) {
  return {isImageName(name),       isSvgName(name),  isVideoName(name), isPdfName(name),    isHtmlDocName(name),
          isUrlShortcutName(name), isTextName(name), isAudioFile(name), isArchiveFile(name)};
}

std::string show(const Answers& a) {
  std::string out;
  // The order here sets the order of words in the expected strings: a .ts name must be written as
  // "video text", not "text video".
  const std::pair<bool, const char*> parts[] = {{a.image, "image"}, {a.svg, "svg"},     {a.video, "video"},
                                                {a.pdf, "pdf"},     {a.html, "html"},   {a.url, "url"},
                                                {a.text, "text"},   {a.audio, "audio"}, {a.archive, "archive"}};
  for (const auto& [on, what] : parts) {
    if (on) out += std::string(out.empty() ? "" : " ") + what;
  }
  return out.empty() ? "nothing" : out;
}

// The last extension decides, so "photo.jpg.bak" is nothing. A double suffix can count as a unit:
// "backup.TAR.GZ" is an archive while "x.gz" is not. A leading dot starts an extension, which
// makes ".gitignore" text, but a bare "Makefile" has none.
TEST(FileViewTypes, ClassifiesNamesByTheirLastExtension) {
  struct Case {
    const char* name;
    const char* kinds;
  };
  const Case cases[] = {
      {"Photo.JPEG", "image"},
      {"a.Png", "image"},
      {"clip.MKV", "video"},
      {"photo.jpg.bak", "nothing"},
      {"drawing.svg", "image svg"},
      {"/home/u/Shared/Отпуск/IMG_0001.HEIC", "image"},
      {"C:\\Users\\u\\report.PDF", "pdf"},
      {"Makefile", "nothing"},
      {"Dockerfile", "nothing"},
      {"build.makefile", "text"},
      {".gitignore", "text"},
      {".editorconfig", "text"},
      {"notes.ts", "video text"},
      {"shortcut.URL", "url text"},
      {"page.mhtml", "html"},
      {"page.xhtml", "html"},
      {"song.FLAC", "audio"},
      {"backup.TAR.GZ", "archive"},
      {"x.tbz", "archive"},
      {"x.tbz2", "archive"},
      {"x.gz", "nothing"},
      {"x.rar", "nothing"},
      {"archive.tar.gz.part", "nothing"},
      {"", "nothing"},
      {".", "nothing"},
      {"name.", "nothing"},
      {"jpg", "nothing"},
      {"a.jpgx", "nothing"},
      {"a.jp g", "nothing"},
      {"a.tχt", "nothing"},
  };
  for (const auto& c : cases) EXPECT_EQ(show(answersFor(QString::fromUtf8(c.name))), c.kinds) << c.name;
}

TEST(FileViewTypes, EveryListedExtensionIsKnownInAnyCase) {
  struct List {
    bool (*predicate)(QStringView);
    const char* what;
    const char* extensions;
  };
  const List lists[] = {
      {isImageName, "image", "jpg jpeg jpe jfif png apng gif webp bmp wbmp dib heic heif ico cur avif tif tiff svg"},
      {isVideoName, "video", "mp4 mov mkv avi webm m4v 3gp flv wmv mpg mpeg ts"},
      {isHtmlDocName, "html", "mht mhtml html htm xhtml"},
      {isAudioFile, "audio", "m4a mp3 aac wav ogg oga opus flac amr aiff aif wma"},
      {isArchiveFile, "archive", "zip tar tar.gz tgz tar.bz2 tbz tbz2 tar.xz txz"},
      {isTextName, "text",
       "txt text md markdown rst log csv tsv json jsonl xml yaml yml ini cfg conf toml properties env py dart js "
       "mjs cjs ts jsx tsx css scss sass less c h cpp hpp cc cxx hxx java kt kts go rs rb php sql sh bash zsh fish "
       "bat cmd ps1 gradle pl lua r swift m mm vue svelte tex srt vtt makefile dockerfile gitignore editorconfig url"},
  };
  for (const auto& list : lists) {
    // Splitting at single spaces keeps "tar.gz" whole, giving "f.tar.gz" and "F.TAR.GZ". A doubled
    // space in a list would yield an empty word and the name "f.", which fails.
    for (const QString& ext : QString::fromLatin1(list.extensions).split(' ')) {
      EXPECT_TRUE(list.predicate(QStringLiteral("f.") + ext)) << list.what << " ." << ext.toStdString();
      EXPECT_TRUE(list.predicate(QStringLiteral("F.") + ext.toUpper())) << list.what << " ." << ext.toStdString();
    }
  }
}

TEST(FileViewTypes, LooksBinaryOnlyWhenAZeroByteIsAmongTheFirst8192) {
  struct Case {
    const char* what;
    QByteArray bytes;
    bool binary;
  };
  QByteArray zeroAt8191(8192, 'a');
  zeroAt8191[8191] = '\0';
  // One byte longer than the array above, so that index 8192 exists: it is the first position
  // outside the window, while 8191 is the last one inside.
  QByteArray zeroAt8192(8193, 'a');
  zeroAt8192[8192] = '\0';
  // Literals with an embedded zero need the explicit length 4, since the constructor would
  // otherwise stop at the first zero.
  const Case cases[] = {
      {"empty", {}, false},
      {"text", "hello\nworld\n", false},
      {"zero first", QByteArray("\0abc", 4), true},
      {"zero at 8191", zeroAt8191, true},
      {"zero at 8192", zeroAt8192, false},
      {"UTF-16 text", QByteArray("h\0i\0", 4), true},
      {"invalid UTF-8 without zero", "\xff\xfe\xfa", false},
  };
  for (const auto& c : cases) EXPECT_EQ(looksBinary(c.bytes), c.binary) << c.what;
}

// Kind and type can differ: "page.mht" counts as HTML by name, yet its type is the same
// octet-stream fallback that a name without an extension gets.
TEST(FileViewTypes, MediaTypesComeFromTheSameTable) {
  struct Case {
    const char* name;
    const char* type;
  };
  const Case cases[] = {
      {"x.MP4", "video/mp4"},
      {"p.JPEG", "image/jpeg"},
      {"d.svg", "image/svg+xml"},
      {"index.htm", "text/html"},
      {"notes.txt", "text/plain"},
      {"book.docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
      {"a.tar.gz", "application/octet-stream"},
      {"page.mht", "application/octet-stream"},
      {"README", "application/octet-stream"},
      {"", "application/octet-stream"},
  };
  for (const auto& c : cases) EXPECT_EQ(mimeTypeOf(c.name), c.type) << c.name;
}

}  // namespace
}  // namespace ql
