// The file server over real HTTP: the webdav_serve harness driven by curl,
// bsdtar and a raw socket.

#include "app/core/fileserver/webdav_server.h"

#include "app/core/fileindex/file_hash_cache.h"
#include "app/core/fileindex/file_trash.h"
#include "app/core/fileindex/folder_index.h"
#include "app/core/fileindex/fs_e2e_crypto.h"
#include "tests/app/core/fileserver/webdav_fixture.h"
#include "tests/support/coro_wait.h"
#include "tests/support/loop_turns.h"
#include "tests/support/thread_gate.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <netinet/in.h>
#include <set>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ql {
namespace {

using test::CurlResult;
using test::readFile;
using test::WebDavServe;
using test::writeFile;

// The same seed gives the same bytes, so a test can be repeated exactly and two files with
// different seeds differ in content.
QByteArray randomBytes(qsizetype n, quint32 seed) {
  QRandomGenerator gen(seed);
  QByteArray out(n, Qt::Uninitialized);
  for (auto& c : out) c = static_cast<char>(gen.bounded(256));
  return out;
}

// The content of the item that was at `rel` before it went to the trash
// (trashed names carry a time stamp).
QByteArray trashed(const QString& root, const QString& rel) {
  // The trash is a folder inside the served root. The stamp is stripped from the whole path below
  // it, so a file in a trashed folder is found by its old path, such as dir/in.txt. When several
  // copies of one path were trashed, the first one the iterator meets is returned.
  const QString trash = root + "/Корзина";
  QDirIterator it(trash, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString path = it.next();
    if (FileTrash::stripStamp(QDir(trash).relativeFilePath(path).toStdString()) == rel.toStdString())
      return readFile(path);
  }
  return "<not in the trash>";
}

// Derives the key from the password alone, as a client would, and feeds the whole body in one
// call. The result of derive is dereferenced directly, so the password must be one that yields a
// key.
QByteArray decrypt(const QByteArray& body, const QString& password) {
  FsE2eCrypto::Decryptor dec(*FsE2eCrypto::derive(password));
  return dec.update(body);
}

// Slot check, then authentication, then read-only, then the method.
TEST(WebDavPipeline, SlotAuthReadOnlyAndMethodTable) {
  // Both servers have the same slot name and differ just in --read-only, so a row can pick either
  // one and the expected statuses stay comparable.
  WebDavServe writable({"--slot", "slot-a"});
  WebDavServe readOnly({"--slot", "slot-a", "--read-only"});
  struct Case {
    bool readOnlyServer;
    QString slotHeader;   // X-QuilVPN-Slot-Addr, "" for none
    QString auth;         // "" for no credentials
    bool readOnlyHeader;  // X-QuilVPN-Readonly: 1
    QString method;
    int status;
  };
  const QString ok = "u:pw:1";  // the password holds a colon
  // Rows that break two rules at once pin the order of the checks. A wrong slot without
  // credentials gives 404, a PUT without credentials to the read-only server gives 401, and COPY,
  // which is 405 on the writable server, turns into 403 under read-only. UNLOCK changes nothing
  // and stays 204 in both modes. The header can make a writable server act read-only for one
  // request.
  const Case cases[] = {
      {false, "", ok, false, "OPTIONS", 200},
      {false, "slot-a", ok, false, "OPTIONS", 200},
      {false, "slot-b", ok, false, "OPTIONS", 404},
      {false, "slot-b", "", false, "OPTIONS", 404},  // before authentication
      {false, "", "", false, "OPTIONS", 401},
      {false, "", "u:wrong", false, "GET", 401},
      {false, "", "U:pw:1", false, "GET", 401},
      {false, "", "u:pw", false, "GET", 401},
      {false, "", ok, false, "COPY", 405},
      {false, "", ok, false, "BREW", 405},
      {false, "", ok, false, "UNLOCK", 204},
      {false, "", ok, false, "LOCK", 200},
      {false, "", ok, false, "PROPPATCH", 207},
      {false, "", ok, false, "MKCOL", 201},
      {false, "", ok, true, "MKCOL", 403},
      {false, "", ok, true, "PUT", 403},
      {false, "", ok, true, "DELETE", 403},
      {false, "", ok, true, "MOVE", 403},
      {false, "", ok, true, "COPY", 403},
      {false, "", ok, true, "PROPPATCH", 403},
      {false, "", ok, true, "LOCK", 403},
      {false, "", ok, true, "UNLOCK", 204},
      {true, "", ok, false, "PUT", 403},
      {true, "", ok, false, "MKCOL", 403},
      {true, "", ok, false, "DELETE", 403},
      {true, "", ok, false, "MOVE", 403},
      {true, "", ok, false, "COPY", 403},
      {true, "", ok, false, "PROPPATCH", 403},
      {true, "", ok, false, "LOCK", 403},
      {true, "", ok, false, "UNLOCK", 204},
      {true, "", ok, false, "PROPFIND", 207},
      {true, "", "", false, "PUT", 401},
      {true, "slot-b", "", false, "PUT", 404},
  };
  int n = 0;
  for (const auto& c : cases) {
    const WebDavServe& s = c.readOnlyServer ? readOnly : writable;
    QStringList extra;
    if (!c.slotHeader.isEmpty())
      extra << "-H"
            << "X-QuilVPN-Slot-Addr: " + c.slotHeader;
    if (c.readOnlyHeader)
      extra << "-H"
            << "X-QuilVPN-Readonly: 1";
    // Fresh names, so MKCOL never meets an earlier one; PROPFIND lists the root.
    const QString path = c.method == "PROPFIND" ? QString("/") : QString("/item%1").arg(n++);
    const CurlResult r = s.curl(c.method, path, extra, c.auth);
    SCOPED_TRACE((c.method + " slot=" + c.slotHeader + " auth=" + c.auth).toStdString());
    EXPECT_EQ(r.status, c.status);
    // The 404 for a foreign slot names the server's own slot, which tells the caller whom it has
    // reached.
    if (c.status == 404) EXPECT_EQ(r.header("x-quilvpn-slot"), "slot-a");
    if (c.status == 401) EXPECT_EQ(r.header("www-authenticate"), "Basic realm=\"QuilVPN Files\"");
    // These refusals carry no body, so the status and headers are all a client has to go by.
    if (c.status == 404 || c.status == 401 || c.status == 403 || c.status == 405) EXPECT_TRUE(r.body.isEmpty());
  }
}

// Header names go out in the exact form the protocol table gives them;
// some clients of the relay compare them as written.
TEST(WebDavPipeline, HeaderNamesAreWrittenInTheirProtocolForm) {
  // The slot, direct address and index options are set because the rows for X-QuilVPN-Slot and
  // X-QuilVPN-Direct depend on them.
  QTemporaryDir support;
  WebDavServe s({"--slot", "slot-a", "--direct", "10.0.0.2:5000", "--index-support", support.path()});
  writeFile(s.root() + "/f.bin", randomBytes(100, 3));
  // The video and the photo are plain text. That is enough here, since the test looks at header
  // names and not at the status or the body.
  writeFile(s.root() + "/v.mkv", "not really a video");
  writeFile(s.root() + "/p.jpg", "not really a photo");
  QDir().mkpath(s.root() + "/d");
  struct Case {
    QString method;
    QString path;
    QStringList extra;
    QString auth;
    std::vector<std::string> names;
  };
  const QString ok = "u:pw:1";
  const Case cases[] = {
      {"GET", "/", {}, "", {"www-authenticate"}},
      {"GET", "/", {"-H", "X-QuilVPN-Slot-Addr: slot-b"}, "", {"X-QuilVPN-Slot"}},
      {"GET", "/f.bin", {"-H", "Range: bytes=1-5"}, ok, {"accept-ranges", "content-range"}},
      {"GET", "/f.bin", {"-H", "Range: bytes=500-"}, ok, {"content-range"}},
      {"GET", "/f.bin?enc=1", {}, ok, {"accept-ranges", "X-QuilVPN-Enc"}},
      {"GET", "/p.jpg?thumb=1", {}, ok, {"accept-ranges"}},
      {"GET", "/d/?json=1", {}, ok, {"cache-control"}},
      {"GET", "/d/", {}, ok, {"cache-control", "pragma"}},
      {"HEAD", "/v.mkv?remux=1", {}, ok, {"accept-ranges", "cache-control"}},
      {"GET", "/d/?zip=1", {}, ok, {"Content-Disposition"}},
      {"GET", "/?syncindex=1", {}, ok, {"cache-control", "X-QuilVPN-Slot", "X-QuilVPN-Direct"}},
      {"GET", "/?syncindex=1&ver=1", {}, ok, {"cache-control", "X-QuilVPN-Slot", "X-QuilVPN-Direct"}},
      {"OPTIONS", "/", {}, ok, {"DAV", "Allow", "MS-Author-Via"}},
      {"LOCK", "/f.bin", {}, ok, {"Lock-Token"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE((c.method + " " + c.path).toStdString());
    const CurlResult r = s.curl(c.method, c.path, c.extra, c.auth);
    // namesAsSent keeps the case, so "dav" would not satisfy "DAV". CurlResult::has looks in the
    // lower-cased map and could not show the difference.
    for (const auto& name : c.names) EXPECT_TRUE(r.namesAsSent.count(name)) << name;
  }
}

TEST(WebDavPipeline, SlotAddressIgnoredWithoutOwnIdentityAndOtherSchemesFail) {
  WebDavServe s;
  // Without --slot the server has no identity to compare with, so whatever address the request
  // gives is accepted.
  EXPECT_EQ(s.curl("OPTIONS", "/", {"-H", "X-QuilVPN-Slot-Addr: anything"}).status, 200);
  // The empty auth argument keeps curl from adding -u, so the hand-written Authorization header is
  // the one sent.
  EXPECT_EQ(s.curl("OPTIONS", "/", {"-H", "Authorization: Bearer dTpwdzox"}, "").status, 401);
  EXPECT_EQ(s.curl("OPTIONS", "/", {"-H", "Authorization: Basic !!!"}, "").status, 401);
  // Base64 of "u" alone: no colon.
  EXPECT_EQ(s.curl("OPTIONS", "/", {"-H", "Authorization: Basic dQ=="}, "").status, 401);
}

TEST(WebDavPipeline, PathMappingAndSharedFolderBase) {
  WebDavServe s;
  writeFile(s.root() + "/a/c", "c-content");
  writeFile(s.root() + "/x", "x-content");
  writeFile(s.root() + "/Photos/2024/x.jpg", "photo");
  // There is no folder /a/b on disk: the dot segments are resolved on the text of the path, a, b,
  // .., c becoming a, c, before any file is looked up.
  EXPECT_EQ(s.curl("GET", "/a/./b/../c").body, "c-content");
  // A ".." at the root is dropped, so the path cannot climb out of the served folder.
  EXPECT_EQ(s.curl("GET", "/../x").body, "x-content");
  EXPECT_EQ(s.curl("GET", "/a%5Cc").status, 400);
  EXPECT_EQ(s.curl("GET", "/CON").status, 400);
  // In the base header an escaped slash separates folders, so Photos%2F2024 means Photos/2024 and
  // the request for /x.jpg is served from there. In the request path itself an escaped slash is
  // refused.
  EXPECT_EQ(s.curl("GET", "/x.jpg", {"-H", "X-QuilVPN-Base: Photos%2F2024"}).body, "photo");
  // The base follows the same rule as the path: two ".." segments have nothing to remove and leave
  // the root, where x lies. A base with a backslash in a name is refused with 400 instead of being
  // ignored.
  EXPECT_EQ(s.curl("GET", "/x", {"-H", "X-QuilVPN-Base: ..%2F.."}).body, "x-content");
  EXPECT_EQ(s.curl("GET", "/x", {"-H", "X-QuilVPN-Base: a%5Cb"}).status, 400);
}

TEST(WebDavGet, RangesPlainAndEncrypted) {
  WebDavServe s;
  const QByteArray data = randomBytes(1000, 5);
  writeFile(s.root() + "/f.bin", data);
  writeFile(s.root() + "/empty", "");
  struct Case {
    QString range;
    int status;
    std::string contentRange;
    qsizetype first;
    qsizetype count;
  };
  // `first` and `count` say which part of the file must come back. For the suffix -300 of 1000
  // bytes that is 1000 - 300 = 700, with 300 bytes from there.
  const Case cases[] = {
      {"", 200, "", 0, 1000},
      {"bytes=0-", 206, "bytes 0-999/1000", 0, 1000},
      {"bytes=100-199", 206, "bytes 100-199/1000", 100, 100},
      {"bytes=900-5000", 206, "bytes 900-999/1000", 900, 100},
      {"bytes=-300", 206, "bytes 700-999/1000", 700, 300},
      {"bytes=1000-", 416, "bytes */1000", 0, 0},
  };
  // Each range runs plain and encrypted. Status and Content-Range are the same in both, because
  // the range counts bytes of the file and not of the encrypted stream.
  for (bool enc : {false, true}) {
    for (const auto& c : cases) {
      SCOPED_TRACE((c.range + (enc ? " enc" : "")).toStdString());
      QStringList extra;
      if (!c.range.isEmpty())
        extra << "-H"
              << "Range: " + c.range;
      const CurlResult r = s.curl("GET", enc ? "/f.bin?enc=1" : "/f.bin", extra);
      EXPECT_EQ(r.status, c.status);
      // header() returns an empty string for a header that is absent, so the row without a range
      // also checks that no Content-Range is sent.
      EXPECT_EQ(r.header("content-range"), c.contentRange);
      EXPECT_EQ(r.header("accept-ranges"), "bytes");
      EXPECT_EQ(r.header("x-quilvpn-enc"), enc ? "1" : "");
      if (c.status == 416) {
        EXPECT_TRUE(r.body.isEmpty());
        continue;
      }
      const QByteArray expected = data.mid(c.first, c.count);
      if (enc) {
        // Encryption adds 16 bytes to each of these answers, whatever the range: 300 requested
        // bytes arrive as 316. Content-Length has to state the larger number or the client would
        // stop early.
        EXPECT_EQ(r.body.size(), c.count + 16);
        EXPECT_EQ(r.header("content-length"), std::to_string(c.count + 16));
        // The part is decrypted on its own, so a range must be encrypted as a stream that starts
        // at its first byte. Comparing inside EXPECT_TRUE keeps a failure from printing the binary
        // data.
        EXPECT_TRUE(decrypt(r.body, "pw:1") == expected);
      } else {
        EXPECT_TRUE(r.body == expected);
      }
    }
  }
  // No byte of an empty file can satisfy a range, so even bytes=0- is 416, with the length given
  // as 0.
  const CurlResult empty = s.curl("GET", "/empty", {"-H", "Range: bytes=0-"});
  EXPECT_EQ(empty.status, 416);
  EXPECT_EQ(empty.header("content-range"), "bytes */0");
  const CurlResult head = s.curl("HEAD", "/f.bin?enc=1");
  EXPECT_EQ(head.status, 200);
  // A HEAD announces the encrypted size, 1000 + 16, so that it agrees with the GET that follows
  // it.
  EXPECT_EQ(head.header("content-length"), "1016");
  EXPECT_EQ(s.curl("GET", "/README-missing").status, 404);
}

TEST(WebDavMethods, PropfindDocument) {
  WebDavServe s;
  // The ampersand needs two kinds of escaping in one answer: %26 in the href and &amp;amp; in the
  // display name.
  writeFile(s.root() + "/a&b.txt", "12345");
  writeFile(s.root() + "/.hidden", "x");
  QDir().mkpath(s.root() + "/Корзина");
  const CurlResult depth0 = s.curl("PROPFIND", "/", {"-H", "Depth: 0"});
  EXPECT_EQ(depth0.status, 207);
  EXPECT_EQ(depth0.header("content-type"), "application/xml; charset=utf-8");
  EXPECT_EQ(depth0.body.count("<D:response>"), 1);
  // The root has no name of its own, so its display name is a slash.
  EXPECT_TRUE(depth0.body.contains("<D:href>/</D:href><D:propstat><D:prop><D:displayname>/</D:displayname>"));

  // The forwarded prefix is put in front of the hrefs but takes no part in finding the file, which
  // is still looked up as /a&b.txt.
  const CurlResult file = s.curl("PROPFIND", "/a%26b.txt", {"-H", "Depth: 0", "-H", "X-Forwarded-Prefix: /fs/abc"});
  const QByteArray body = file.body;
  // The start and the end of the document are compared separately because the modification date
  // between them changes from run to run.
  const QByteArray start =
      "<?xml version=\"1.0\" encoding=\"utf-8\"?><D:multistatus xmlns:D=\"DAV:\" xmlns:n=\"urn:quilvpn\"><D:response>"
      "<D:href>/fs/abc/a%26b.txt</D:href><D:propstat><D:prop><D:displayname>a&amp;b.txt</"
      "D:displayname><D:getlastmodified>";
  EXPECT_TRUE(body.startsWith(start)) << body.toStdString();
  EXPECT_TRUE(body.endsWith(
      " GMT</D:getlastmodified><D:resourcetype/><D:getcontentlength>5</D:getcontentlength><D:getcontenttype>text/plain"
      "</D:getcontenttype></D:prop><D:status>HTTP/1.1 200 OK</D:status></D:propstat></D:response></D:multistatus>"))
      << body.toStdString();

  const CurlResult depth1 = s.curl("PROPFIND", "/", {"-H", "Depth: infinity", "-H", "X-Forwarded-Prefix: /fs/abc"});
  EXPECT_EQ(depth1.body.count("<D:response>"), 3);  // root, a&b.txt, the trash; not .hidden
  EXPECT_TRUE(depth1.body.contains("<D:href>/fs/abc/</D:href>"));
  EXPECT_FALSE(depth1.body.contains("hidden"));

  // Hashes are sent when the request body asks for contenthash. The earlier answer for the same
  // file, requested without a body, must not hold them, since hashing means reading the whole
  // file.
  const CurlResult hashed = s.curl("PROPFIND", "/a%26b.txt",
                                   {"-H", "Depth: 0", "--data", "<propfind><prop><n:contenthash/></prop></propfind>"});
  const QByteArray sha = QCryptographicHash::hash("12345", QCryptographicHash::Sha256).toHex();
  EXPECT_TRUE(hashed.body.contains("<n:contenthash>" + sha + "</n:contenthash>"));
  EXPECT_FALSE(file.body.contains("contenthash"));
  // A body that is not UTF-8 text counts as empty: no hashes, whatever it says.
  writeFile(s.scratch("bad.xml"), "<propfind><prop><n:contenthash/></prop></propfind>\xFF\xFE");
  const CurlResult notText =
      s.curl("PROPFIND", "/a%26b.txt", {"-H", "Depth: 0", "--data-binary", "@" + s.scratch("bad.xml")});
  EXPECT_EQ(notText.status, 207);
  EXPECT_FALSE(notText.body.contains("contenthash"));
  EXPECT_EQ(s.curl("PROPFIND", "/missing").status, 404);
}

TEST(WebDavMethods, MkcolPutAndServiceFolders) {
  WebDavServe s({"--trash", "30"});
  // The # is written as %23 because curl would otherwise take it for the start of a fragment and
  // not send the rest. This folder may be created at the root, while the same name below another
  // folder is refused with 403.
  EXPECT_EQ(s.curl("MKCOL", "/%23notes").status, 201);
  // A second MKCOL meets an existing folder, which is 405 and not success.
  EXPECT_EQ(s.curl("MKCOL", "/%23notes").status, 405);
  EXPECT_EQ(s.curl("MKCOL", "/Docs/%23notes").status, 403);
  // MKCOL does not create missing parents and answers 409. PUT further down does create them.
  EXPECT_EQ(s.curl("MKCOL", "/no/parent").status, 409);
  EXPECT_EQ(s.curl("PUT", "/Docs/%23notes/x.txt", {"--data-binary", "x"}).status, 403);
  // The refusal must come before parents are created; otherwise the refused PUT would leave an
  // empty Docs behind.
  EXPECT_FALSE(QFileInfo::exists(s.root() + "/Docs"));
  EXPECT_EQ(s.curl("PUT", "/%23notes/x.txt", {"--data-binary", "x"}).status, 201);

  EXPECT_EQ(s.curl("PUT", "/deep/er/f.txt", {"--data-binary", "one"}).status, 201);
  EXPECT_EQ(readFile(s.root() + "/deep/er/f.txt"), "one");
  // With conflict=1 the replaced content goes to the trash, so "one" can still be found there. The
  // status is 204 because the file existed; a new file gives 201.
  EXPECT_EQ(s.curl("PUT", "/deep/er/f.txt?conflict=1", {"--data-binary", "two"}).status, 204);
  EXPECT_EQ(readFile(s.root() + "/deep/er/f.txt"), "two");
  EXPECT_EQ(trashed(s.root(), "deep/er/f.txt"), "one");
  // A folder in the way fails the write (500) and stays a folder.
  for (const QString& folder : {QString("/deep"), QString("/deep/er/"), QString("/")}) {
    // The folder, its form with a trailing slash and the root are tried, since each could
    // otherwise be treated as a file to replace.
    SCOPED_TRACE(folder.toStdString());
    EXPECT_EQ(s.curl("PUT", folder, {"--data-binary", "x"}).status, 500);
  }
  EXPECT_TRUE(QFileInfo(s.root() + "/deep/er").isDir());
  EXPECT_EQ(readFile(s.root() + "/deep/er/f.txt"), "two");

  // The test encrypts as a client would and uploads the result. The server has to decrypt while it
  // stores, so the file on disk equals the plain bytes.
  const auto crypto = FsE2eCrypto::derive("pw:1");
  const QByteArray plain = randomBytes(70000, 9);
  writeFile(s.scratch("enc.bin"), crypto->encryptBytes(plain));
  EXPECT_EQ(s.curl("PUT", "/secret.bin?enc=1", {"--data-binary", "@" + s.scratch("enc.bin")}).status, 201);
  EXPECT_TRUE(readFile(s.root() + "/secret.bin") == plain);
  // No upload leftovers beside the files.
  EXPECT_EQ(QDir(s.root() + "/deep/er").entryList(QDir::Files | QDir::Hidden).size(), 1);
}

// A PUT whose client goes away mid-body leaves the old content in place.
TEST(WebDavMethods, BrokenUploadKeepsTheOldFile) {
  WebDavServe s;
  writeFile(s.root() + "/keep.txt", "old content");
  QTcpSocket sock;
  sock.connectToHost("127.0.0.1", static_cast<quint16>(s.port()));
  ASSERT_TRUE(sock.waitForConnected(5000));
  // The head promises 100000 bytes and just 5000 follow, so the server is still waiting for the
  // body when the client goes. A raw socket is used because curl would send the complete body.
  sock.write("PUT /keep.txt HTTP/1.1\r\nHost: x\r\nAuthorization: Basic dTpwdzox\r\nContent-Length: 100000\r\n\r\n");
  sock.write(QByteArray(5000, 'n'));
  // abort() throws away data that is still queued in the socket, so the bytes have to be handed to
  // the system first.
  ASSERT_TRUE(sock.waitForBytesWritten(5000));
  sock.abort();
  // The next request is served after the broken one was handled.
  EXPECT_EQ(s.curl("GET", "/keep.txt").body, "old content");
  EXPECT_EQ(readFile(s.root() + "/keep.txt"), "old content");
  // Hidden files count too: a partly received upload must not stay beside the old file.
  EXPECT_EQ(QDir(s.root()).entryList(QDir::Files | QDir::Hidden).size(), 1);
}

// If-Match and If-None-Match (RFC 7232): the server hands out no entity
// tags, so only "*" matches. "If-None-Match: *" makes PUT create-only.
TEST(WebDavMethods, PreconditionsGuardWrites) {
  // The rows run in order against one folder, so their order matters. there.txt holds "old" until
  // the PUT with the non-matching If-None-Match replaces it, and "new" from then on. If-Match: *
  // fails for new1.txt because that file does not exist. A GET with If-None-Match: * still gives
  // 200 with the content.
  WebDavServe s;
  writeFile(s.root() + "/there.txt", "old");
  struct Case {
    const char* method;
    const char* path;
    const char* header;
    int status;
    const char* thereAfter;  // the content of there.txt afterwards
  } cases[] = {
      {"PUT", "/there.txt", "If-None-Match: *", 412, "old"},
      {"PUT", "/there.txt", "If-None-Match: \"x\", *", 412, "old"},
      {"PUT", "/there.txt", "If-Match: \"some-tag\"", 412, "old"},
      {"PUT", "/new1.txt", "If-Match: *", 412, "old"},
      {"DELETE", "/there.txt", "If-Match: W/\"x\"", 412, "old"},
      {"MOVE", "/there.txt", "If-None-Match: *", 412, "old"},
      {"MKCOL", "/there.txt", "If-None-Match: *", 412, "old"},
      {"GET", "/there.txt", "If-Match: \"x\"", 412, "old"},
      {"PUT", "/new2.txt", "If-None-Match: *", 201, "old"},
      {"PUT", "/there.txt", "If-None-Match: \"x\"", 204, "new"},
      {"PUT", "/there.txt", "If-Match: *", 204, "new"},
      {"GET", "/there.txt", "If-None-Match: *", 200, "new"},
  };
  for (const Case& c : cases) {
    QStringList extra{"-H", c.header};
    if (QString(c.method) == "PUT")
      extra << "--data-binary"
            << "new";
    // A MOVE without a destination is 400 in any case. Naming one leaves the precondition as the
    // reason for the 412.
    if (QString(c.method) == "MOVE")
      extra << "-H"
            << "Destination: /moved.txt";
    EXPECT_EQ(s.curl(c.method, c.path, extra).status, c.status) << c.method << " " << c.header;
    EXPECT_EQ(readFile(s.root() + "/there.txt"), c.thereAfter) << c.method << " " << c.header;
  }
  // A refused request must leave nothing behind: new1.txt was not created and there.txt did not
  // move.
  EXPECT_FALSE(QFileInfo::exists(s.root() + "/new1.txt"));
  EXPECT_EQ(readFile(s.root() + "/new2.txt"), "new");
  EXPECT_FALSE(QFileInfo::exists(s.root() + "/moved.txt"));
}

TEST(WebDavMethods, DeleteMoveAndTheTrash) {
  WebDavServe s({"--trash", "30"});
  writeFile(s.root() + "/a.txt", "A");
  writeFile(s.root() + "/b.txt", "B");
  writeFile(s.root() + "/dir/in.txt", "in");
  // Another server is out of reach: nothing moves.
  for (const QString& elsewhere :
       {QString("http://elsewhere/b.txt"), QString("http://127.0.0.2:%1/b.txt").arg(s.port()),
        QString("http://127.0.0.1:%1/b.txt").arg(s.port() + 1)}) {
    // A different host name, another loopback address and the next port each count as another
    // server. They are refused with 502 instead of being read as a path on this one, which would
    // overwrite b.txt.
    EXPECT_EQ(s.curl("MOVE", "/a.txt", {"-H", "Destination: " + elsewhere}).status, 502) << elsewhere.toStdString();
  }
  EXPECT_EQ(readFile(s.root() + "/a.txt"), "A");
  // An absolute URL with this server's own address is accepted. The file that stood at the
  // destination goes to the trash before a.txt takes its name.
  EXPECT_EQ(s.curl("MOVE", "/a.txt", {"-H", "Destination: " + s.url("/b.txt")}).status, 204);
  EXPECT_EQ(readFile(s.root() + "/b.txt"), "A");
  EXPECT_EQ(trashed(s.root(), "b.txt"), "B");
  // The source is checked before the destination is touched; otherwise a MOVE from a missing file
  // would send b.txt to the trash for nothing.
  EXPECT_EQ(s.curl("MOVE", "/missing.txt", {"-H", "Destination: /b.txt"}).status, 404);
  EXPECT_EQ(readFile(s.root() + "/b.txt"), "A");
  EXPECT_EQ(s.curl("MOVE", "/b.txt").status, 400);
  // Through the relay: the prefix comes off the destination.
  EXPECT_EQ(s.curl("MOVE", "/b.txt",
                   {"-H", "X-Forwarded-Prefix: /fs/abc", "-H", "Destination: https://relay/fs/abc/dir/y.txt"})
                .status,
            201);
  // With the prefix /fs/abc removed, the destination is dir/y.txt. The host is the relay's and not
  // this server's, and the request is still accepted.
  EXPECT_EQ(readFile(s.root() + "/dir/y.txt"), "A");
  // A move onto itself would first trash the very file it is about to move, so it is refused.
  EXPECT_EQ(s.curl("MOVE", "/dir/y.txt", {"-H", "Destination: /dir/y.txt"}).status, 403);
  // A folder cannot be moved into itself: /dir/sub would lie inside the folder that is being
  // renamed.
  EXPECT_EQ(s.curl("MOVE", "/dir", {"-H", "Destination: /dir/sub"}).status, 403);
  EXPECT_EQ(s.curl("MOVE", "/dir/y.txt", {"-H", "Destination: /x/%23notes"}).status, 403);
  EXPECT_EQ(s.curl("DELETE", "/dir").status, 204);
  // The folder went to the trash as a whole, so its file is found there by its old path below the
  // root.
  EXPECT_EQ(trashed(s.root(), "dir/in.txt"), "in");
  EXPECT_EQ(s.curl("DELETE", "/dir").status, 404);
  EXPECT_EQ(s.curl("DELETE", "/").status, 403);
}

// MOVE takes files and folders only: a dangling link or a pipe is no source,
// and the destination stays as it was.
TEST(WebDavMethods, MoveOfNeitherFileNorFolderIsNotFound) {
  WebDavServe s({"--trash", "30"});
  writeFile(s.root() + "/b.txt", "B");
  // The link is created with a target that does not exist. A check that follows links sees nothing
  // there, while the link itself is an entry that a rename could move.
  ASSERT_TRUE(QFile::link(s.root() + "/gone", s.root() + "/ghost"));
  ASSERT_EQ(::mkfifo(QFile::encodeName(s.root() + "/pipe").constData(), 0644), 0);
  for (const QString& source : {QString("/ghost"), QString("/pipe")}) {
    SCOPED_TRACE(source.toStdString());
    // b.txt exists, so this case shows that the source is refused before the destination is sent
    // to the trash. The second request names a free destination, which must stay free.
    EXPECT_EQ(s.curl("MOVE", source, {"-H", "Destination: /b.txt"}).status, 404);
    EXPECT_EQ(s.curl("MOVE", source, {"-H", "Destination: /new"}).status, 404);
  }
  EXPECT_EQ(readFile(s.root() + "/b.txt"), "B");
  EXPECT_FALSE(QFileInfo::exists(s.root() + "/new"));
  // QFileInfo::exists follows the link and would be false for a dangling one, so the link itself
  // is tested.
  EXPECT_TRUE(QFileInfo(s.root() + "/ghost").isSymLink());
}

// A pipe in the shared folder is no file to send: opening it would wait for a
// writer and hold the whole server. Other requests keep being answered.
TEST(WebDavGet, PipeIsNotServed) {
  WebDavServe s;
  writeFile(s.root() + "/ok.txt", "fine");
  ASSERT_EQ(::mkfifo(QFile::encodeName(s.root() + "/pipe").constData(), 0644), 0);
  // The .jpg name lets the thumbnail request look like one for a picture, so that route must
  // reject a pipe as well.
  ASSERT_EQ(::mkfifo(QFile::encodeName(s.root() + "/pipe.jpg").constData(), 0644), 0);
  for (const QString& path : {QString("/pipe"), QString("/pipe?enc=1"), QString("/pipe.jpg?thumb=1")}) {
    SCOPED_TRACE(path.toStdString());
    // If the server hung on the pipe, curl would give up after 10 s without an answer. The status
    // would then be 0 and the test would fail instead of waiting for the helper's longer limit.
    EXPECT_EQ(s.curl("GET", path, {"--max-time", "10"}).status, 404);
    EXPECT_EQ(s.curl("HEAD", path, {"--max-time", "10"}).status, 404);
  }
  EXPECT_EQ(s.curl("GET", "/ok.txt", {"--max-time", "10"}).body, "fine");
}

// When the replaced item cannot go to the trash, both files stay.
TEST(WebDavMethods, MoveKeepsBothFilesWhenTheTrashFails) {
  WebDavServe s({"--trash", "30"});
  // A plain file with the trash folder's name makes it impossible to create that folder, so every
  // move to the trash fails.
  writeFile(s.root() + "/Корзина", "a file where the trash folder should be");
  writeFile(s.root() + "/a.txt", "A");
  writeFile(s.root() + "/b.txt", "B");
  // The replaced file has to reach the trash before the source is renamed. When that step fails
  // the request stops with 500, and the rename that would overwrite b.txt does not happen.
  EXPECT_EQ(s.curl("MOVE", "/a.txt", {"-H", "Destination: /b.txt"}).status, 500);
  EXPECT_EQ(readFile(s.root() + "/a.txt"), "A");
  EXPECT_EQ(readFile(s.root() + "/b.txt"), "B");
  // A deletion does not fall back to removing the file for good when the trash is out of order.
  EXPECT_EQ(s.curl("DELETE", "/a.txt").status, 500);
  EXPECT_EQ(readFile(s.root() + "/a.txt"), "A");
}

TEST(WebDavMethods, DeleteWithoutTrashRemovesALinkNotItsTarget) {
  QTemporaryDir outside;
  writeFile(outside.path() + "/precious.txt", "keep me");
  WebDavServe s;
  // This server runs without --trash, so the deletion is permanent. A recursive delete that
  // followed the link would empty the folder outside the shared root.
  ASSERT_TRUE(QFile::link(outside.path(), s.root() + "/link"));
  EXPECT_EQ(s.curl("DELETE", "/link").status, 204);
  // isSymLink looks at the link itself, so it shows that the entry is gone whatever happened to
  // the target.
  EXPECT_FALSE(QFileInfo(s.root() + "/link").isSymLink());
  EXPECT_EQ(readFile(outside.path() + "/precious.txt"), "keep me");
}

TEST(WebDavMethods, LockTokensAreStablePerPath) {
  WebDavServe s;
  // None of these files exists; LOCK answers 200 all the same. Repeating it for one path must give
  // the same token, and another path a different one.
  const CurlResult a = s.curl("LOCK", "/x.txt");
  const CurlResult b = s.curl("LOCK", "/x.txt");
  const CurlResult c = s.curl("LOCK", "/y.txt");
  EXPECT_EQ(a.status, 200);
  EXPECT_TRUE(a.header("lock-token").starts_with("<opaquelocktoken:quilvpn-"));
  EXPECT_EQ(a.header("lock-token"), b.header("lock-token"));
  EXPECT_NE(a.header("lock-token"), c.header("lock-token"));
  // The header holds the token in angle brackets and the XML holds it without them. substr(1, size
  // - 2) drops the first and last characters for the comparison.
  EXPECT_TRUE(
      a.body.contains("<D:locktoken><D:href>" +
                      QByteArray::fromStdString(a.header("lock-token").substr(1, a.header("lock-token").size() - 2))));
  const CurlResult p = s.curl("PROPPATCH", "/dir", {"-H", "X-Forwarded-Prefix: /fs/abc"});
  EXPECT_TRUE(p.body.contains("<D:href>/fs/abc/dir</D:href>"));
}

TEST(WebDavZip, FolderArchiveUnpacksToTheSameFilesWithoutLinksOut) {
  QTemporaryDir outside;
  writeFile(outside.path() + "/secret.txt", "outside");
  WebDavServe s;
  const QString folder = s.root() + "/Фото";
  writeFile(folder + "/a b.txt", "space");
  writeFile(folder + "/Вложенная/c.bin", randomBytes(300000, 2));
  writeFile(folder + "/.hidden", "h");
  // Four kinds of link are packed: to a folder outside, to a file outside, back to an ancestor,
  // and to a file inside the shared folder. The last is the one that should arrive, as an ordinary
  // file with the target's content.
  ASSERT_TRUE(QFile::link(outside.path(), folder + "/out"));
  ASSERT_TRUE(QFile::link(outside.path() + "/secret.txt", folder + "/secret-link.txt"));
  ASSERT_TRUE(QFile::link(folder, folder + "/Вложенная/loop"));  // a cycle
  ASSERT_TRUE(QFile::link(folder + "/a b.txt", folder + "/inside-link.txt"));

  const CurlResult head = s.curl("HEAD", "/%D0%A4%D0%BE%D1%82%D0%BE?zip=1");
  EXPECT_EQ(head.status, 200);
  // The answer to HEAD gives no length for an archive, unlike the one for a file.
  EXPECT_FALSE(head.has("content-length"));

  const CurlResult r = s.curl("GET", "/%D0%A4%D0%BE%D1%82%D0%BE?zip=1");
  ASSERT_EQ(r.status, 200);
  EXPECT_EQ(r.header("content-type"), "application/zip");
  EXPECT_EQ(r.header("content-disposition"),
            "attachment; filename=\"____.zip\"; filename*=UTF-8''%D0%A4%D0%BE%D1%82%D0%BE.zip");
  // The archive is unpacked by bsdtar, so an independent program has to be able to read it. A test
  // that used the server's own ZIP code could repeat the same mistake on both sides.
  writeFile(s.scratch("f.zip"), r.body);
  const QString out = s.scratch("unpacked");
  QDir().mkpath(out);
  QProcess tar;
  tar.start("bsdtar", {"-xf", s.scratch("f.zip"), "-C", out});
  ASSERT_TRUE(tar.waitForFinished(30000));
  ASSERT_EQ(tar.exitCode(), 0) << tar.readAllStandardError().toStdString();
  EXPECT_EQ(readFile(out + "/a b.txt"), "space");
  EXPECT_TRUE(readFile(out + "/Вложенная/c.bin") == readFile(folder + "/Вложенная/c.bin"));
  // Hidden files are part of the archive, although a PROPFIND listing leaves them out.
  EXPECT_EQ(readFile(out + "/.hidden"), "h");
  EXPECT_EQ(readFile(out + "/inside-link.txt"), "space");
  EXPECT_FALSE(QFileInfo::exists(out + "/out"));
  EXPECT_FALSE(QFileInfo::exists(out + "/secret-link.txt"));
  // If the cycle had been followed, the folder's files would appear again below the link.
  EXPECT_FALSE(QFileInfo::exists(out + "/Вложенная/loop/a b.txt"));

  // The root has no folder name to offer, so the archive gets a fixed one.
  EXPECT_TRUE(s.curl("GET", "/?zip=1").header("content-disposition").find("filename=\"files.zip\"") !=
              std::string::npos);
}

TEST(WebDavSync, IndexEndpoints) {
  WebDavServe plain;
  EXPECT_EQ(plain.curl("GET", "/?syncindex=1").status, 404);  // no index

  QTemporaryDir support;
  WebDavServe s({"--index-support", support.path(), "--slot", "slot-a", "--direct", "10.0.0.2:5000,[fd00::1]:5000"});
  QDir().mkpath(s.root() + "/sub");
  // The iv parameter chooses the format of the index, and the document repeats it in v. A value
  // that is no number, such as x, falls back to 1.
  const CurlResult full = s.curl("GET", "/?syncindex=1&iv=2");
  EXPECT_EQ(full.status, 200);
  EXPECT_EQ(full.header("content-type"), "application/json; charset=utf-8");
  EXPECT_EQ(full.header("cache-control"), "no-store");
  EXPECT_EQ(full.header("x-quilvpn-slot"), "slot-a");
  EXPECT_EQ(full.header("x-quilvpn-direct"), "10.0.0.2:5000,[fd00::1]:5000");
  const auto doc = nlohmann::json::parse(full.body.toStdString());
  EXPECT_EQ(doc["v"], 2);
  EXPECT_EQ(doc["enc"], 1);
  EXPECT_EQ(nlohmann::json::parse(s.curl("GET", "/?syncindex=1&iv=x").body.toStdString())["v"], 1);
  const CurlResult ver = s.curl("GET", "/?syncindex=1&ver=1");
  // With ver=1 the answer holds just the version number, which is 0 for an index in which nothing
  // has changed yet. A client can ask this cheaply before it fetches the whole document.
  EXPECT_EQ(ver.body, "{\"version\":0}");
  // The index belongs to the whole root. A subfolder gives 404, whether it is named in the path or
  // in the base header.
  EXPECT_EQ(s.curl("GET", "/sub/?syncindex=1").status, 404);
  EXPECT_EQ(s.curl("GET", "/?syncindex=1", {"-H", "X-QuilVPN-Base: sub"}).status, 404);
}

// A deletion through the server leaves tombstones in the index, with or
// without a trash.
TEST(WebDavSync, DeletionsAreMarkedInTheIndex) {
  for (const QStringList& trash : {QStringList{"--trash", "30"}, QStringList{}}) {
    QTemporaryDir support;
    WebDavServe s(QStringList{"--index-support", support.path()} + trash);
    writeFile(s.root() + "/gone.txt", "x");
    writeFile(s.root() + "/dir/inner.txt", "y");
    EXPECT_EQ(s.curl("DELETE", "/gone.txt").status, 204);
    EXPECT_EQ(s.curl("DELETE", "/dir").status, 204);
    // This is the first time the index is requested, so the deletions have to be recorded when
    // they happen and not by comparing two listings later.
    const auto doc = nlohmann::json::parse(s.curl("GET", "/?syncindex=1&iv=2").body.toStdString());
    std::set<std::string> tombstones;
    // A row is an array: element 0 is the path and element 5 is 1 for a tombstone. Rows of files
    // that still exist are skipped.
    for (const auto& row : doc["files"]) {
      if (row[5] == 1) tombstones.insert(row[0].get<std::string>());
    }
    // Deleting a folder marks the folder and what was inside it, so "dir" and "dir/inner.txt" both
    // appear.
    EXPECT_EQ(tombstones, (std::set<std::string>{"gone.txt", "dir", "dir/inner.txt"})) << doc.dump();
  }
}

TEST(WebDavServerBinding, TakenPortMovesToTheNextOne) {
  QTcpServer blocker;
  // Port 0 lets the system pick a free port. The blocker then keeps it occupied while the server,
  // configured for the same number, tries to start.
  ASSERT_TRUE(blocker.listen(QHostAddress::LocalHost, 0));
  WebDavServer::Config config;
  config.rootPath = QDir::tempPath();
  config.username = "u";
  config.password = "p";
  config.port = blocker.serverPort();
  config.listenAddress = QHostAddress::LocalHost;
  WebDavServer server(config);
  server.start();
  EXPECT_TRUE(server.listening());
  // The server must have moved on to a higher port, at most 31 above the configured one.
  EXPECT_GT(server.boundPort(), blocker.serverPort());
  EXPECT_LE(server.boundPort(), blocker.serverPort() + 31);
  server.stop();
  // After stop() nothing is bound, and boundPort() gives the configured number again.
  EXPECT_EQ(server.boundPort(), blocker.serverPort());

  // Any other failure ends the start at once.
  config.listenAddress = QHostAddress("203.0.113.7");  // not an address of this machine
  WebDavServer foreign(config);
  EXPECT_THROW(foreign.start(), std::runtime_error);
}

}  // namespace
}  // namespace ql

namespace ql {
namespace {

// Without a password there is no transfer key: an encrypted upload is
// refused and an encrypted download goes out plain, without the mark.
TEST(WebDavGet, NoPasswordMeansNoEncryption) {
  // The extra arguments follow the fixture's defaults, so this repeats --password with an empty
  // value, which must replace the first one. The requests then log in as "u:".
  test::WebDavServe s({"--password", ""});
  test::writeFile(s.root() + "/f.txt", "plain text");
  const test::CurlResult get = s.curl("GET", "/f.txt?enc=1", {}, "u:");
  EXPECT_EQ(get.status, 200);
  EXPECT_EQ(get.body, "plain text");
  // The missing mark is how a client that asked for encryption can tell that the bytes are plain.
  EXPECT_FALSE(get.has("x-quilvpn-enc"));
  // Storing the body as it came would leave data in the file that the client believed would be
  // decrypted, so the upload is refused and no file appears.
  EXPECT_EQ(s.curl("PUT", "/g.txt?enc=1", {"--data-binary", "x"}, "u:").status, 400);
  EXPECT_FALSE(QFileInfo::exists(s.root() + "/g.txt"));
}

// Pages and drawings from the shared folder cannot run script in the origin
// that holds the credentials; no type is guessed.
TEST(WebDavGet, ActiveContentIsSandboxed) {
  test::WebDavServe s;
  test::writeFile(s.root() + "/page.html", "<script>alert(1)</script>");
  test::writeFile(s.root() + "/d.svg", "<svg/>");
  test::writeFile(s.root() + "/p.png", "png");
  test::writeFile(s.root() + "/README", "text");
  // HTML and SVG can both carry script, so both get the sandbox policy. The picture and the file
  // without an extension get nosniff alone.
  for (const char* path : {"/page.html", "/d.svg"}) {
    const test::CurlResult r = s.curl("GET", path);
    EXPECT_EQ(r.header("content-security-policy"), "sandbox") << path;
    EXPECT_EQ(r.header("x-content-type-options"), "nosniff") << path;
  }
  for (const char* path : {"/p.png", "/README"}) {
    const test::CurlResult r = s.curl("GET", path);
    EXPECT_FALSE(r.has("content-security-policy")) << path;
    EXPECT_EQ(r.header("x-content-type-options"), "nosniff") << path;
  }
  EXPECT_EQ(s.curl("GET", "/README").header("content-type"), "application/octet-stream");
}

// No login is needed to get a complete answer (401) and then send a head the
// parser refuses on the same keep-alive connection. Each such connection
// must get both answers and end, and leave nothing behind; thousands of them
// once held their memory for good.
TEST(WebDavServerBinding, RefusedHeadsAfterAnAnswerLeaveNoConnectionBehind) {
  QTemporaryDir root;
  WebDavServer::Config config;
  config.rootPath = root.path();
  config.username = "u";
  config.password = "p";
  config.listenAddress = QHostAddress::LocalHost;
  WebDavServer server(config);
  server.start();
  // The request has no Authorization header, so it is answered with 401. It also has no body,
  // which leaves the connection ready for the next head.
  const QByteArray first = "PROPFIND / HTTP/1.1\r\nHost: x\r\nDepth: 1\r\n\r\n";
  // One head is not HTTP at all and gives 400. The other has a header value of 65 KiB and gives
  // 431. The index i % 2 picks the head and the matching refusal.
  const QByteArray refused[] = {"NOT HTTP\r\n\r\n",
                                "GET / HTTP/1.1\r\nHost: x\r\nX-Big: " + QByteArray(65 * 1024, 'a') + "\r\n\r\n"};
  const char* const refusal[] = {"HTTP/1.1 400 ", "HTTP/1.1 431 "};
  // 60 rounds of 50 clients make 3000 connections, so a leak of one object each would show clearly
  // in the final count.
  constexpr int kRounds = 60;
  constexpr int kClients = 50;
  for (int round = 0; round < kRounds; ++round) {
    std::vector<std::unique_ptr<QTcpSocket>> clients;
    std::vector<QByteArray> got(kClients);
    int ended = 0;
    QEventLoop loop;
    for (int i = 0; i < kClients; ++i) {
      auto* c = clients.emplace_back(std::make_unique<QTcpSocket>()).get();
      // Both requests go out in a single write, so the refused head is already on its way while
      // the first one is being answered.
      const QByteArray request = first + refused[i % 2];
      QObject::connect(c, &QTcpSocket::connected, c, [c, request] { c->write(request); });
      QObject::connect(c, &QTcpSocket::readyRead, c, [c, &got, i] { got[i] += c->readAll(); });
      // The loop ends when the last client of the round is disconnected. Closing is up to the
      // server, because the clients never close from their side.
      QObject::connect(c, &QTcpSocket::disconnected, c, [&] {
        if (++ended == kClients) loop.quit();
      });
      c->connectToHost("127.0.0.1", static_cast<quint16>(server.boundPort()));
    }
    // Keeps a connection that stays open from hanging the test: after 30 s the loop ends and the
    // count below falls short.
    QTimer::singleShot(30000, &loop, &QEventLoop::quit);
    loop.exec();
    ASSERT_EQ(ended, kClients) << "round " << round << ": connections the server never closed";
    for (int i = 0; i < kClients; ++i) {
      // Picks up bytes that were still in the socket's buffer when the connection ended.
      got[i] += clients[i]->readAll();
      ASSERT_TRUE(got[i].startsWith("HTTP/1.1 401 ")) << got[i].left(200).toStdString();
      ASSERT_TRUE(got[i].contains(refusal[i % 2])) << got[i].left(400).toStdString();
    }
  }
  QElapsedTimer settling;
  settling.start();
  while (server.openConnections() > 0 && settling.elapsed() < 10000) {
    // processEvents alone can leave objects waiting that were released with deleteLater, so these
    // deletions are delivered explicitly. Without it the count might stay above 0 although the
    // connections have ended.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  EXPECT_EQ(server.openConnections(), 0);
}

// Stopping the server cuts a download in progress.
TEST(WebDavServerBinding, StopCutsOpenConnections) {
  QTemporaryDir root;
  // 64 MiB is far more than the socket buffers hold, so the server cannot have handed over the
  // whole file by the time it is stopped.
  test::writeFile(root.path() + "/big.bin", QByteArray(64 * 1024 * 1024, 'z'));
  WebDavServer::Config config;
  config.rootPath = root.path();
  config.username = "u";
  config.password = "p";
  config.listenAddress = QHostAddress::LocalHost;
  WebDavServer server(config);
  server.start();
  QTcpSocket client;
  client.setReadBufferSize(64 * 1024);  // a slow reader keeps the answer streaming
  client.connectToHost("127.0.0.1", static_cast<quint16>(server.boundPort()));
  ASSERT_TRUE(client.waitForConnected(5000));
  client.write("GET /big.bin HTTP/1.1\r\nHost: x\r\nAuthorization: Basic dTpw\r\n\r\n");
  QEventLoop loop;
  QObject::connect(&client, &QTcpSocket::readyRead, &loop, &QEventLoop::quit);
  QTimer::singleShot(10000, &loop, &QEventLoop::quit);
  loop.exec();
  // peek leaves the bytes in the buffer, so they still count towards the total below. Seeing the
  // status here proves that the download had started.
  ASSERT_TRUE(client.peek(12).startsWith("HTTP/1.1 200"));
  server.stop();
  EXPECT_FALSE(server.listening());
  QObject::connect(&client, &QTcpSocket::disconnected, &loop, &QEventLoop::quit);
  // Drain what was already sent; the connection must end well short of 64 MiB.
  qint64 received = 0;
  QTimer::singleShot(10000, &loop, &QEventLoop::quit);
  // Because the read buffer is limited, data that is already on its way has to be read before the
  // end of the connection can be seen. Five seconds without new data end the loop as well.
  while (client.state() == QAbstractSocket::ConnectedState) {
    received += client.readAll().size();
    if (!client.waitForReadyRead(5000)) break;
  }
  received += client.readAll().size();
  // The total includes the response head, so a complete download would exceed 64 MiB and fail this
  // check.
  EXPECT_LT(received, 64 * 1024 * 1024);
  EXPECT_NE(client.state(), QAbstractSocket::ConnectedState);
}

}  // namespace
}  // namespace ql

namespace ql {
namespace {

// The server goes away while a ZIP is being built on a worker: the handler
// finds its connection cut, unwinds and removes the temporary archive.
TEST(WebDavServerBinding, DestroyedWhileAWorkerRuns) {
  QTemporaryDir root;
  QTemporaryDir tmp;
  // The server runs in this process and takes its temporary folder from the environment. Pointing
  // it at an otherwise empty folder lets the test watch the archive appear and vanish.
  qputenv("TMPDIR", QFile::encodeName(tmp.path()));  // this test runs alone in its process
  // Random bytes hardly compress, and 40 files of 1 MiB keep the worker busy long enough for the 5
  // ms poll to catch the archive while it is being built.
  for (int i = 0; i < 40; ++i) test::writeFile(root.path() + QString("/d/f%1.bin").arg(i), randomBytes(1 << 20, i));
  WebDavServer::Config config;
  config.rootPath = root.path();
  config.username = "u";
  config.password = "p";
  config.listenAddress = QHostAddress::LocalHost;
  auto server = std::make_unique<WebDavServer>(config);
  server->start();
  QTcpSocket client;
  client.connectToHost("127.0.0.1", static_cast<quint16>(server->boundPort()));
  ASSERT_TRUE(client.waitForConnected(5000));
  client.write("GET /d?zip=1 HTTP/1.1\r\nHost: x\r\nAuthorization: Basic dTpw\r\n\r\n");
  const auto zipFolders = [&] { return QDir(tmp.path()).entryList({"quilvpn_zip*"}, QDir::Dirs).size(); };
  QEventLoop loop;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
    if (zipFolders() > 0) loop.quit();
  });
  poll.start(5);
  QTimer::singleShot(20000, &loop, &QEventLoop::quit);
  loop.exec();
  // The folder's presence shows that the build has begun. Its removal later shows that the handler
  // ran to its end.
  ASSERT_EQ(zipFolders(), 1);
  // Destroys the server while the worker still reads the files and the handler is suspended
  // waiting for it.
  server.reset();
  // The worker finishes, the handler unwinds and the archive goes.
  QObject::disconnect(&poll, nullptr, &loop, nullptr);
  // Both effects are awaited: the temporary folder has gone and the client has noticed the cut.
  // Checking earlier could find the worker still writing.
  QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
    if (zipFolders() == 0 && client.state() != QAbstractSocket::ConnectedState) loop.quit();
  });
  QTimer::singleShot(20000, &loop, &QEventLoop::quit);
  loop.exec();
  EXPECT_EQ(zipFolders(), 0);
  // The answer would start after the archive is complete, so a client cut off before that must not
  // have received a success status.
  EXPECT_FALSE(client.readAll().contains("200 OK"));
}

// The server and every other holder let go of the index and the trash while
// a DELETE waits in the trash's worker: the request holds what it started
// with, so the deletion is still recorded and saved, and both are released
// once the request has unwound.
TEST(WebDavServerBinding, ARequestHoldsItsIndexAndTrashPastTheServer) {
  QTemporaryDir root;
  QTemporaryDir support;
  test::writeFile(root.path() + "/doomed.txt", "bye");
  WebDavServer::Config config;
  config.rootPath = root.path();
  config.username = "u";
  config.password = "p";
  config.listenAddress = QHostAddress::LocalHost;
  auto server = std::make_unique<WebDavServer>(config);

  FolderIndex::Options indexOptions;
  indexOptions.supportDir = support.path();
  auto index = std::make_shared<FolderIndex>("d1", root.path().toStdString(), indexOptions);
  // The index is loaded before the server gets it, so the deletion below is applied to a ready
  // index.
  test::waitFor(index->ensureLoaded());
  // The trash's rename (on its worker) waits until the test lets it go.
  std::promise<void> entered;
  std::promise<void> release;
  // A shared_future can be copied into the callback and waited on more than once, should rename be
  // called again.
  std::shared_future<void> released = release.get_future().share();
  FileTrash::Options trashOptions;
  std::once_flag once;
  // Reports that the worker has arrived, then holds it until the test sets `release`. call_once is
  // needed because setting a promise a second time throws. `entered` and `once` are captured by
  // reference and so have to outlive the last rename. The result is 0 or the errno of the real
  // rename.
  trashOptions.rename = [&entered, &once, released](const std::string& from, const std::string& to) {
    std::call_once(once, [&entered] { entered.set_value(); });
    released.wait();
    return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
  };
  auto trash = std::make_shared<FileTrash>(root.path().toStdString(), 3, trashOptions);
  server->setIndex(index);
  server->setTrash(trash);
  server->start();

  QTcpSocket client;
  client.connectToHost("127.0.0.1", static_cast<quint16>(server->boundPort()));
  ASSERT_TRUE(client.waitForConnected(5000));
  client.write("DELETE /doomed.txt HTTP/1.1\r\nHost: x\r\nAuthorization: Basic dTpw\r\n\r\n");
  std::future<void> inRename = entered.get_future();
  // Client and server share this thread, so the wait has to keep its events running; a plain wait
  // on the future would stop the request from being read. Polling with zero seconds asks without
  // blocking.
  ASSERT_TRUE(test::spinUntil([&] { return inRename.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));

  // Weak pointers watch both objects without keeping them alive.
  const std::weak_ptr<FolderIndex> indexLeft = index;
  const std::weak_ptr<FileTrash> trashLeft = trash;
  // After these three resets the test holds no reference and the server is gone. If the objects
  // still exist, the request suspended in the rename is what holds them.
  server.reset();
  index.reset();
  trash.reset();
  EXPECT_FALSE(indexLeft.expired());
  EXPECT_FALSE(trashLeft.expired());

  // Lets the rename go through. The request can then record the deletion, save the index and drop
  // its references, in that order.
  release.set_value();
  EXPECT_TRUE(test::spinUntil([&] { return indexLeft.expired() && trashLeft.expired(); }));
  EXPECT_FALSE(QFileInfo::exists(root.path() + "/doomed.txt"));
  EXPECT_EQ(trashed(root.path(), "doomed.txt"), "bye");
  // The index object no longer exists, so the file on disk is the remaining evidence. The id "d1"
  // given to the index appears in its name.
  QFile saved(support.path() + "/fs_index_d1.json");
  ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
  const auto doc = nlohmann::json::parse(saved.readAll().toStdString());
  bool tombstone = false;
  for (const auto& row : doc["files"]) tombstone = tombstone || (row[0] == "doomed.txt" && row[5] == 1);
  EXPECT_TRUE(tombstone) << doc.dump();
}

// A hashed PROPFIND of a large folder holds no other client: while its files
// are being read (held here on the hashing threads), a small GET on another
// connection is answered; then the PROPFIND answers with every hash.
TEST(WebDavServerBinding, HashedPropfindLetsAnotherClientThrough) {
  QTemporaryDir root;
  QTemporaryDir support;
  std::map<std::string, QByteArray> expected;
  for (int i = 0; i < 60; ++i) {
    // Seed and size both depend on i, so the 60 files differ and so do their hashes. One hash sent
    // for every file would be noticed.
    const QByteArray bytes = randomBytes(256 * 1024 + i, 100 + i);
    const QString name = QString("p%1.jpg").arg(i);
    test::writeFile(root.path() + "/photos/" + name, bytes);
    expected[name.toStdString()] = QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
  }
  test::writeFile(root.path() + "/small.txt", "small");
  auto gate = std::make_shared<test::ThreadGate>();
  FileHashCache::Options hashOptions;
  hashOptions.supportDir = support.path();
  // Holds each hashing thread at the gate before it reads its file, and then computes the real
  // hash, so the final answer can be checked against the expected values.
  hashOptions.hasher = [gate](const std::string& path) {
    gate->pass();
    return FileHashCache::hashFile(path);
  };
  WebDavServer::Config config;
  config.rootPath = root.path();
  config.username = "u";
  config.password = "p";
  config.listenAddress = QHostAddress::LocalHost;
  WebDavServer server(config);
  server.setHashCache(std::make_shared<FileHashCache>(hashOptions));
  server.start();
  // Declared after the server and therefore destroyed before it. If an assertion ends the test
  // early, the gate opens first and the server is not torn down with a hashing thread still held.
  struct OpenGate {
    std::shared_ptr<test::ThreadGate> gate;
    ~OpenGate() { gate->open(); }  // never leave a hashing thread held
  } openAtEnd{gate};

  QTcpSocket listing;
  listing.connectToHost("127.0.0.1", static_cast<quint16>(server.boundPort()));
  ASSERT_TRUE(listing.waitForConnected(5000));
  const QByteArray body = "<propfind xmlns:n=\"urn:quilvpn\"><prop><n:contenthash/></prop></propfind>";
  listing.write("PROPFIND /photos HTTP/1.1\r\nHost: x\r\nAuthorization: Basic dTpw\r\nDepth: 1\r\nContent-Length: " +
                QByteArray::number(body.size()) + "\r\n\r\n" + body);
  // From here on at least one file is being hashed, so the PROPFIND is certainly under way when
  // the second client connects.
  ASSERT_TRUE(test::spinUntil([&] { return gate->entered() > 0; }));

  QTcpSocket small;
  small.connectToHost("127.0.0.1", static_cast<quint16>(server.boundPort()));
  QByteArray smallAnswer;
  ASSERT_TRUE(test::spinUntil([&] {
    // The condition is evaluated many times while the events run. The property marks the socket
    // once the request is written, so it is sent a single time.
    if (small.state() == QAbstractSocket::ConnectedState && small.property("sent").isNull()) {
      small.write("GET /small.txt HTTP/1.1\r\nHost: x\r\nAuthorization: Basic dTpw\r\n\r\n");
      small.setProperty("sent", true);
    }
    smallAnswer += small.readAll();
    // The blank line followed by the body marks a complete answer, however many pieces it came in.
    return smallAnswer.endsWith("\r\n\r\nsmall");
  })) << smallAnswer.toStdString();
  EXPECT_TRUE(smallAnswer.startsWith("HTTP/1.1 200"));
  // No byte of the listing may have arrived while the gate is closed. Otherwise the GET might have
  // been served after the hashing and not during it.
  EXPECT_EQ(listing.bytesAvailable(), 0) << "the listing came before its hashes were read";

  gate->open();
  QByteArray answer;
  ASSERT_TRUE(test::spinUntil([&] {
    answer += listing.readAll();
    return answer.endsWith("</D:multistatus>");
  })) << answer.left(300).toStdString();
  EXPECT_TRUE(answer.startsWith("HTTP/1.1 207"));
  for (const auto& [name, sha] : expected) {
    EXPECT_TRUE(answer.contains("<D:displayname>" + QByteArray::fromStdString(name) + "</D:displayname>")) << name;
    EXPECT_TRUE(answer.contains("<n:contenthash>" + sha + "</n:contenthash>")) << name;
  }
  // Exactly 60 hashes: the folder's own entry has none, and no file is reported twice.
  EXPECT_EQ(answer.count("<n:contenthash>"), static_cast<qsizetype>(expected.size()));
}

}  // namespace
}  // namespace ql

namespace ql {
namespace {

// A connection from the test's thread, made with plain sockets so that no
// event loop is needed to use it.
int connectTo(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The system completes the connection for a listening socket before the server accepts it, so
  // this returns although the server's thread runs no events meanwhile.
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Sends `request` on another thread and reads the answer until the server
// closes; the socket is closed at the end.
std::future<std::string> exchangeOnAThread(int fd, std::string request) {
  // The async policy starts the thread at once. A deferred task would run no sooner than get(),
  // and the test could not watch whether the answer arrives by itself.
  return std::async(std::launch::async, [fd, request = std::move(request)] {
    std::size_t sent = 0;
    while (sent < request.size()) {
      // send may take just part of the data, so the loop continues from `sent`. MSG_NOSIGNAL turns
      // a closed connection into an error instead of a signal that would end the test program.
      const ssize_t n = ::send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) break;
      sent += static_cast<std::size_t>(n);
    }
    std::string got;
    char buf[16384];
    while (true) {
      // recv returns 0 when the server closes, and that is the sole normal end. The request
      // therefore has to ask for Connection: close, or the thread would wait on a kept connection.
      const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
      if (n <= 0) break;
      got.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return got;
  });
}

// Requests are served on the server's I/O threads: while the thread that
// owns the server (the window's, in the product) is held and runs no event,
// reads and uploads are still answered, and only what changes or reads the
// slot's index, trash and hash cache waits for that thread, getting its
// answer once the thread runs again.
TEST(WebDavServerThreads, OnlyTheSlotsStateWaitsForTheOwnersThread) {
  QTemporaryDir root;
  QTemporaryDir support;
  writeFile(root.path() + "/f.txt", "file body");
  writeFile(root.path() + "/doomed.txt", "bye");
  writeFile(root.path() + "/old.txt", "old");
  writeFile(root.path() + "/replaced.txt", "replaced");
  WebDavServer::Config config;
  config.rootPath = root.path();
  config.username = "u";
  config.password = "p";
  config.listenAddress = QHostAddress::LocalHost;
  WebDavServer server(config);
  FolderIndex::Options indexOptions;
  indexOptions.supportDir = support.path();
  auto index = std::make_shared<FolderIndex>("d1", root.path().toStdString(), indexOptions);
  test::waitFor(index->ensureLoaded());
  FileHashCache::Options hashOptions;
  hashOptions.supportDir = support.path();
  server.setIndex(index);
  server.setTrash(std::make_shared<FileTrash>(root.path().toStdString(), 3));
  server.setHashCache(std::make_shared<FileHashCache>(hashOptions));
  server.start();

  // Holds header lines without the blank line that ends a head. Each request adds that itself,
  // which leaves room for further headers in front.
  const std::string auth = "Host: x\r\nAuthorization: Basic dTpw\r\nConnection: close\r\n";
  const std::string hashes = "<propfind xmlns:n=\"urn:quilvpn\"><prop><n:contenthash/></prop></propfind>";
  struct Case {
    std::string request;
    bool needsOwner;
    std::string status;  // the answer's first line starts with it
    std::string body;    // "" or text the answer must contain
  };
  // The order matters, since the rows share one folder: f.txt is read before the PUT with
  // conflict=1 replaces it. That PUT needs the owner because the old content goes to the trash,
  // while the one that creates new.txt does not. Likewise a PROPFIND needs the owner when it asks
  // for hashes, but not for a plain listing.
  const Case cases[] = {
      {"GET /f.txt HTTP/1.1\r\n" + auth + "\r\n", false, "HTTP/1.1 200", "\r\n\r\nfile body"},
      {"HEAD /f.txt HTTP/1.1\r\n" + auth + "\r\n", false, "HTTP/1.1 200", ""},
      {"PROPFIND / HTTP/1.1\r\nDepth: 1\r\n" + auth + "\r\n", false, "HTTP/1.1 207", "f.txt"},
      {"PUT /new.txt HTTP/1.1\r\nContent-Length: 3\r\n" + auth + "\r\nnew", false, "HTTP/1.1 201", ""},
      {"OPTIONS / HTTP/1.1\r\n" + auth + "\r\n", false, "HTTP/1.1 200", ""},
      {"GET /f.txt HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n", false, "HTTP/1.1 401", ""},
      {"DELETE /doomed.txt HTTP/1.1\r\n" + auth + "\r\n", true, "HTTP/1.1 204", ""},
      {"MOVE /old.txt HTTP/1.1\r\nDestination: /replaced.txt\r\n" + auth + "\r\n", true, "HTTP/1.1 204", ""},
      {"PUT /f.txt?conflict=1 HTTP/1.1\r\nContent-Length: 3\r\n" + auth + "\r\nnew", true, "HTTP/1.1 204", ""},
      {"GET /?syncindex=1 HTTP/1.1\r\n" + auth + "\r\n", true, "HTTP/1.1 200", "\"files\""},
      {"PROPFIND / HTTP/1.1\r\nDepth: 1\r\nContent-Length: " + std::to_string(hashes.size()) + "\r\n" + auth + "\r\n" +
           hashes,
       true, "HTTP/1.1 207", "contenthash"},
  };
  for (const Case& c : cases) {
    // The request line alone, up to the first carriage return, labels the failure messages.
    const std::string what = c.request.substr(0, c.request.find('\r'));
    const int fd = connectTo(server.boundPort());
    ASSERT_GE(fd, 0) << what;
    // The listener accepts on the owner's thread; from then on the
    // connection lives on its own.
    ASSERT_TRUE(test::spinUntil([&] { return server.openConnections() == 1; })) << what;
    // The exchange runs on a thread of its own, so this thread stays free to be the one that is
    // held.
    std::future<std::string> answer = exchangeOnAThread(fd, c.request);
    if (c.needsOwner) {
      // Held: nothing that needs this thread can finish.
      EXPECT_EQ(answer.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout) << what;
      // spinUntil runs this thread's events, so the part of the request that waited for the owner
      // is carried out and the answer arrives.
      ASSERT_TRUE(test::spinUntil([&] {
        return answer.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
      })) << what;
    } else {
      // wait_for blocks this thread and runs no events, so an answer within the 10 s must have
      // been produced entirely on other threads.
      ASSERT_EQ(answer.wait_for(std::chrono::seconds(10)), std::future_status::ready) << what;
    }
    const std::string got = answer.get();
    EXPECT_TRUE(got.starts_with(c.status)) << what << "\n" << got.substr(0, 300);
    if (!c.body.empty()) {
      EXPECT_NE(got.find(c.body), std::string::npos) << what << "\n" << got.substr(0, 600);
    }
    // The next row waits for a count of exactly 1, so this connection has to be gone before
    // another is opened.
    ASSERT_TRUE(test::spinUntil([&] { return server.openConnections() == 0; })) << what;
  }
  // A status alone does not prove the work was done, so the files are checked as well: the created
  // one, the deleted one, and the two that were replaced and whose old contents lie in the trash.
  EXPECT_EQ(readFile(root.path() + "/new.txt"), "new");
  EXPECT_FALSE(QFileInfo::exists(root.path() + "/doomed.txt"));
  EXPECT_EQ(trashed(root.path(), "doomed.txt"), "bye");
  EXPECT_EQ(readFile(root.path() + "/replaced.txt"), "old");
  EXPECT_EQ(trashed(root.path(), "replaced.txt"), "replaced");
  EXPECT_EQ(trashed(root.path(), "f.txt"), "file body");
  EXPECT_EQ(readFile(root.path() + "/f.txt"), "new");
}

}  // namespace
}  // namespace ql
