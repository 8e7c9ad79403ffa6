// The browser-facing GET answers through the real server (webdav_serve) and
// curl: the JSON listing, the page, thumbnails and the remux.

#include "app/core/media/ffmpeg_binary.h"
#include "tests/app/core/fileserver/webdav_fixture.h"
#include "tests/support/eventually.h"

#include <QBuffer>
#include <QDirIterator>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QProcess>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>

namespace ql {
namespace {

using test::WebDavServe;
using test::writeFile;

// Returns the page text between `start` and the next ";\n", so the tests can compare the exact
// source of one script statement. When `start` is missing, "<absent>" comes back and shows up in
// the failed comparison. When no ";\n" follows, the length wraps to a huge number and substr cuts
// it to the rest of the page.
std::string statement(const QByteArray& html, const std::string& start) {
  const std::string s = html.toStdString();
  auto at = s.find(start);
  if (at == std::string::npos) return "<absent>";
  at += start.size();
  return s.substr(at, s.find(";\n", at) - at);
}

// Encodes a single-colour picture in memory; the buffer writes straight into `out`, so the bytes
// are complete once write() returns.
QByteArray jpeg(int w, int h) {
  QImage img(w, h, QImage::Format_RGB32);
  img.fill(Qt::darkGreen);
  QByteArray out;
  QBuffer b(&out);
  b.open(QIODevice::WriteOnly);
  QImageWriter(&b, "jpeg").write(img);
  return out;
}

// Asks the reader for the picture's dimensions. Bytes that are no readable image give an invalid
// QSize, which equals none of the expected sizes.
QSize imageSize(const QByteArray& bytes) {
  QBuffer b;
  b.setData(bytes);
  return QImageReader(&b).size();
}

// Child processes of `pid` whose command name is `name`.
int childrenNamed(qint64 pid, const std::string& name) {
  int n = 0;
  // Linux lists children under the thread that started them, so every task of the process is
  // walked. When `pid` itself is gone nothing is found and the result is 0, so a caller waiting
  // for 0 must also check that the server lives.
  QDirIterator tasks(QStringLiteral("/proc/%1/task").arg(pid), QDir::Dirs | QDir::NoDotAndDotDot);
  while (tasks.hasNext()) {
    std::ifstream f((tasks.next() + "/children").toStdString());
    for (long child; f >> child;) {
      // A child that vanishes between the two reads leaves `c` empty and is not counted.
      std::ifstream comm("/proc/" + std::to_string(child) + "/comm");
      std::string c;
      std::getline(comm, c);
      if (c == name) ++n;
    }
  }
  return n;
}

// Has ffmpeg generate a test pattern at 25 frames a second, so 2 seconds make 50 frames, encoded
// as `codec` says. A failed run is recorded as a test failure, but the path is still returned and
// the calling test goes on.
QString makeVideo(const QString& path, int seconds, const QString& size, const QStringList& codec) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QProcess p;
  p.start(findFfmpegBinary().value_or("ffmpeg"),
          QStringList{"-v", "error", "-nostdin", "-f", "lavfi", "-i",
                      QStringLiteral("testsrc=duration=%1:size=%2:rate=25").arg(seconds).arg(size)} +
              codec + QStringList{"-y", path});
  p.waitForFinished(120000);
  EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
  return path;
}

TEST(WebDavWeb, JsonListingThroughTheRouter) {
  WebDavServe s;
  // Starting at 1000 gives every name four digits, f1000 to f1129, so text order and number order
  // agree.
  for (int i = 0; i < 130; ++i) writeFile(s.root() + QStringLiteral("/docs/f%1.txt").arg(1000 + i), "x");
  writeFile(s.root() + "/docs/.secret", "hidden");
  QDir().mkpath(s.root() + "/docs/Корзина");
  QDir().mkpath(s.root() + "/docs/zz");

  auto r = s.curl("GET", "/docs/?json=1");
  ASSERT_EQ(r.status, 200);
  EXPECT_EQ(r.header("content-type"), "application/json; charset=utf-8");
  EXPECT_EQ(r.header("cache-control"), "no-store");
  auto doc = nlohmann::json::parse(r.body.toStdString());
  EXPECT_EQ(doc["path"], "/docs/");
  // 130 files and two folders make 132; the dot file is left out.
  EXPECT_EQ(doc["total"], 132);
  EXPECT_EQ(doc["limit"], 100);  // the default page
  EXPECT_EQ(doc["entries"][0]["href"], "/docs/zz/");

  // A relay prefix does not reach the listing's hrefs: the page adds its base.
  r = s.curl("GET", "/docs/?json=1&offset=x&limit=200&sort=size&dir=desc", {"-H", "X-Forwarded-Prefix: /fs/t/d"});
  doc = nlohmann::json::parse(r.body.toStdString());
  // The offset "x" is not a number and is taken as 0, while the requested limit of 200 comes back
  // as 132, the number of entries there are.
  EXPECT_EQ(doc["offset"], 0);
  EXPECT_EQ(doc["limit"], 132);
  EXPECT_EQ(doc["entries"][131]["name"], "Корзина");
  // Each of the files holds one byte, so size alone cannot order them; f1129 at index 1 pins down
  // how equal sizes are arranged in a descending listing.
  EXPECT_EQ(doc["entries"][1]["href"], "/docs/f1129.txt");

  r = s.curl("HEAD", "/docs/?json=1");  // (curl -I writes the head where the body would go)
  EXPECT_EQ(r.status, 200);
  EXPECT_FALSE(r.body.contains("entries"));
  EXPECT_EQ(s.curl("GET", "/nothing/?json=1").status, 404);
}

TEST(WebDavWeb, PageForOwnerShareReadOnlyAndRelay) {
  WebDavServe s;
  auto owner = s.curl("GET", "/");
  ASSERT_EQ(owner.status, 200);
  EXPECT_EQ(owner.header("content-type"), "text/html; charset=utf-8");
  EXPECT_EQ(owner.header("cache-control"), "no-store, no-cache, must-revalidate");
  EXPECT_EQ(owner.header("pragma"), "no-cache");
  EXPECT_EQ(statement(owner.body, "const AUTH = "), "\"Basic dTpwdzox\"");  // base64 of u:pw:1
  // The server puts the flag between the first quotes and leaves the comparison to the browser: an
  // empty flag gives false, "1" gives true.
  EXPECT_EQ(statement(owner.body, "const RO = "), "\"\" === \"1\"");
  EXPECT_TRUE(owner.body.contains("<html lang=\"ru\">"));

  auto share = s.curl("GET", "/", {"-H", "X-QuilVPN-Share: 1", "-H", "X-QuilVPN-Readonly: 1"});
  ASSERT_EQ(share.status, 200);
  // A page opened through a share must not carry the owner's credentials, so the same statement
  // holds an empty string here.
  EXPECT_EQ(statement(share.body, "const AUTH = "), "\"\"");
  EXPECT_EQ(statement(share.body, "const RO = "), "\"1\" === \"1\"");
  EXPECT_TRUE(share.body.contains("#uplabel,#mkdir,#del,#mact,#tip,#drop{display:none!important}"));

  auto relay = s.curl("GET", "/", {"-H", "X-Forwarded-Prefix: /fs/tok/dev", "-H", "X-Fs-Devices: 3"});
  // Without the C++ escapes the page holds replace(/\/+$/, ""), which strips trailing slashes from
  // the prefix in the browser.
  EXPECT_EQ(statement(relay.body, "const BASE = "), "\"/fs/tok/dev\".replace(/\\/+$/, \"\")");
  // This is the prefix without its last segment: /fs/tok/dev becomes /fs/tok/.
  EXPECT_EQ(statement(relay.body, "const DEVICES = "), "\"/fs/tok/\"");

  auto head = s.curl("HEAD", "/");
  EXPECT_EQ(head.status, 200);
  EXPECT_EQ(head.header("content-length"), owner.header("content-length"));

  // Here read-only comes from the server's own option, with no request header involved.
  WebDavServe en({"--lang", "en", "--read-only"});
  auto page = en.curl("GET", "/");
  EXPECT_TRUE(page.body.contains("<title>Quillon Link — device files</title>"));
  EXPECT_EQ(statement(page.body, "const RO = "), "\"1\" === \"1\"");
}

TEST(WebDavWeb, ThumbnailsAndTheirFallbacks) {
  WebDavServe s;
  const QByteArray photo = jpeg(4000, 3000);
  writeFile(s.root() + "/p/photo.jpg", photo);
  writeFile(s.root() + "/p/broken.jpg", "just text\n");
  writeFile(s.root() + "/p/notes.txt", "plain\n");

  auto small = s.curl("GET", "/p/photo.jpg?thumb=1");
  ASSERT_EQ(small.status, 200);
  EXPECT_EQ(small.header("content-type"), "image/jpeg");
  EXPECT_EQ(small.header("cache-control"), "private, max-age=86400");
  // The 4:3 shape is kept: 4000x3000 scaled by 0.18 is 720x540, and by 0.4 it is 1600x1200 for
  // thumb=2.
  EXPECT_EQ(imageSize(small.body), QSize(720, 540));
  EXPECT_EQ(imageSize(s.curl("GET", "/p/photo.jpg?thumb=2").body), QSize(1600, 1200));

  auto head = s.curl("HEAD", "/p/photo.jpg?thumb=1");
  EXPECT_EQ(head.header("content-length"), std::to_string(small.body.size()));
  EXPECT_FALSE(head.body.contains("\xFF\xD8\xFF"));  // (curl -I writes the head where the body would go)

  auto broken = s.curl("GET", "/p/broken.jpg?thumb=1");
  // No thumbnail can be made from this text, so the file's own bytes are sent, still under the
  // type that goes with its name.
  EXPECT_EQ(broken.status, 200);
  EXPECT_EQ(broken.header("content-type"), "image/jpeg");
  EXPECT_EQ(broken.body, "just text\n");

  auto text = s.curl("GET", "/p/notes.txt?thumb=1");
  EXPECT_EQ(text.header("content-type"), "text/plain");
  EXPECT_EQ(text.body, "plain\n");
  // A thumb value other than 1 and 2 gives the original photo, byte for byte.
  EXPECT_EQ(s.curl("GET", "/p/photo.jpg?thumb=3").body, photo);
}

TEST(WebDavWeb, RemuxThroughTheRouter) {
  WebDavServe s;
  makeVideo(s.root() + "/v/clip.mkv", 2, "320x240", {"-c:v", "libx264", "-pix_fmt", "yuv420p"});
  writeFile(s.root() + "/v/real.mp4", "mp4 bytes");

  // With --raw curl leaves the chunk framing in the body, so this answer serves only for its
  // headers; the request is repeated without it to get a playable file.
  auto r = s.curl("GET", "/v/clip.mkv?remux=1", {"--raw"});
  ASSERT_EQ(r.status, 200);
  EXPECT_EQ(r.header("content-type"), "video/mp4");
  EXPECT_EQ(r.header("accept-ranges"), "none");
  EXPECT_EQ(r.header("cache-control"), "no-store");
  EXPECT_EQ(r.header("transfer-encoding"), "chunked");
  EXPECT_FALSE(r.has("content-length"));

  r = s.curl("GET", "/v/clip.mkv?remux=1");
  const QString out = s.scratch("out.mp4");
  writeFile(out, r.body);
  QProcess probe;
  probe.start("ffprobe", {"-v", "error", "-show_entries", "format=format_name:stream=codec_name,width,height", "-of",
                          "default=noprint_wrappers=1", out});
  probe.waitForFinished(60000);
  const QByteArray info = probe.readAllStandardOutput();
  EXPECT_TRUE(info.contains("format_name=mov,mp4")) << info.toStdString();
  EXPECT_TRUE(info.contains("codec_name=h264")) << info.toStdString();
  EXPECT_TRUE(info.contains("height=240")) << info.toStdString();

  // An HTTP/1.0 client gets the same stream, ended by closing the connection.
  auto old = s.curl("GET", "/v/clip.mkv?remux=1", {"--http1.0"});
  EXPECT_EQ(old.status, 200);
  EXPECT_FALSE(old.has("transfer-encoding"));
  // Two separate remuxes are compared, so this also needs ffmpeg to write identical bytes for the
  // same input.
  EXPECT_EQ(old.body, r.body);

  // The connection stays usable after a chunked body.
  r = s.curl("GET", "/v/real.mp4?remux=1");
  EXPECT_EQ(r.header("content-type"), "video/mp4");
  // These bytes are no video, so getting them back unchanged shows that an .mp4 is sent as it is.
  EXPECT_EQ(r.body, "mp4 bytes");

  WebDavServe none({"--ffmpeg", "none"});
  writeFile(none.root() + "/c.mkv", "matroska bytes");
  r = none.curl("GET", "/c.mkv?remux=1");
  // With ffmpeg turned off the remux request falls back to the original file and its own type.
  EXPECT_EQ(r.header("content-type"), "video/x-matroska");
  EXPECT_EQ(r.body, "matroska bytes");
}

TEST(WebDavWeb, HeadOfARemuxStartsNoProcess) {
  QTemporaryDir tmp;
  // A stand-in ffmpeg that leaves a mark when it is started.
  const QString mark = tmp.filePath("started");
  const QString fake = tmp.filePath("fake-ffmpeg");
  writeFile(fake, QStringLiteral("#!/bin/sh\ntouch '%1'\n").arg(mark).toUtf8());
  QFile::setPermissions(fake, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  WebDavServe s({"--ffmpeg", fake});
  writeFile(s.root() + "/m.mkv", "x");
  auto head = s.curl("HEAD", "/m.mkv?remux=1");
  EXPECT_EQ(head.status, 200);
  EXPECT_EQ(head.header("content-type"), "video/mp4");
  EXPECT_FALSE(QFile::exists(mark));
  s.curl("GET", "/m.mkv?remux=1");
  EXPECT_TRUE(QFile::exists(mark));  // the same path with GET does start it
}

TEST(WebDavWeb, AStalledRemuxIsEndedAndItsClientToldSo) {
  QTemporaryDir tmp;
  // Stand-ins for an ffmpeg that hangs: before any output, and after some.
  struct Case {
    const char* name;
    const char* script;
  };
  // exec turns the shell into sleep under the same process id, so the server's direct child is
  // named "sleep" and childrenNamed can find it. Without it the sleep would be a grandchild and go
  // unseen.
  for (const Case& c : {Case{"silent", "#!/bin/sh\nexec sleep 600\n"},
                        Case{"partial", "#!/bin/sh\nprintf 'first bytes'\nexec sleep 600\n"}}) {
    SCOPED_TRACE(c.name);
    const QString fake = tmp.filePath(c.name);
    writeFile(fake, c.script);
    QFile::setPermissions(fake, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // The script would sleep for 600 seconds and the client is given 30, so only the 300 ms stall
    // limit can end the request in time.
    WebDavServe s({"--ffmpeg", fake, "--remux-stall-ms", "300"});
    writeFile(s.root() + "/m.mkv", "x");
    QProcess client;
    // curl is run directly because its exit code matters here. The body goes to a file, which
    // leaves just the status code on standard output.
    client.start("curl",
                 {"-s", "-u", "u:pw:1", "-o", s.scratch("body"), "-w", "%{http_code}", s.url("/m.mkv?remux=1")});
    ASSERT_TRUE(client.waitForFinished(30000));
    const int status = client.readAllStandardOutput().toInt();
    if (std::string(c.name) == "silent") {
      // Nothing was sent yet: a plain error answer.
      EXPECT_EQ(status, 504);
      EXPECT_EQ(client.exitCode(), 0);
    } else {
      // The head went out with the first bytes: the cut connection tells
      // the client that the video is incomplete.
      EXPECT_EQ(status, 200);
      // The chunked body ends without its closing chunk, which curl reports as a failed transfer
      // even though the status was 200.
      EXPECT_NE(client.exitCode(), 0);
      EXPECT_EQ(test::readFile(s.scratch("body")), "first bytes");
    }
    EXPECT_TRUE(test::Eventually([&] { return childrenNamed(s.pid(), "sleep") == 0; }));
    EXPECT_EQ(s.curl("GET", "/m.mkv").body, "x");  // the server serves on
  }
}

TEST(WebDavWeb, ClientLeavingEndsFfmpeg) {
  WebDavServe s;
  // 200 frames at the best quality setting make a file far too large to pass at 32k a second while
  // the test looks for ffmpeg.
  makeVideo(s.root() + "/big.mkv", 8, "640x480", {"-c:v", "mpeg4", "-q:v", "1"});
  QProcess client;
  client.start("curl", {"-s", "-u", "u:pw:1", "--limit-rate", "32k", "-o", "/dev/null", s.url("/big.mkv?remux=1")});
  ASSERT_TRUE(client.waitForStarted());
  // The slow client holds ffmpeg back, so it is there while the client is.
  ASSERT_TRUE(test::Eventually([&] { return childrenNamed(s.pid(), "ffmpeg") == 1; }));
  client.kill();
  client.waitForFinished();
  EXPECT_TRUE(test::Eventually([&] { return childrenNamed(s.pid(), "ffmpeg") == 0; }));
  // A dead server would also show no ffmpeg child, so the count of 0 means something only together
  // with this check.
  EXPECT_TRUE(s.running());
}

}  // namespace
}  // namespace ql
