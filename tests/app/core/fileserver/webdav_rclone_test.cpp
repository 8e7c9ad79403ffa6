// rclone's WebDAV backend copies a tree up to the file server and back down;
// every file arrives with the same bytes.

#include "tests/app/core/fileserver/webdav_fixture.h"

#include <QCryptographicHash>
#include <QDirIterator>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRandomGenerator>

#include <gtest/gtest.h>

#include <map>

namespace ql {
namespace {

// Maps each file's path relative to `dir` to its SHA-256, so two trees in different places compare
// equal when names and contents agree. Empty folders leave no trace in the map.
std::map<QString, QByteArray> hashesBelow(const QString& dir) {
  std::map<QString, QByteArray> out;
  QDirIterator it(dir, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString path = it.next();
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) continue;
    QCryptographicHash h(QCryptographicHash::Sha256);
    h.addData(&f);
    out[QDir(dir).relativeFilePath(path)] = h.result().toHex();
  }
  return out;
}

TEST(WebDavRclone, CopiesATreeUpAndDownUnchanged) {
  test::WebDavServe s;
  const QString src = s.scratch("src");
  // The fixed seed makes every run copy the same bytes.
  QRandomGenerator gen(17);
  const auto bytes = [&](qsizetype n) {
    QByteArray b(n, Qt::Uninitialized);
    for (auto& c : b) c = static_cast<char>(gen.bounded(256));
    return b;
  };
  test::writeFile(src + "/Документы/отчёт за год.txt", "годовой отчёт");
  test::writeFile(src + "/Документы/пустой файл", "");
  test::writeFile(src + "/with space/a b c.bin", bytes(3 * 1024 * 1024 + 5));
  test::writeFile(src + "/with space/глубже/ещё глубже/x.dat", bytes(12345));
  test::writeFile(src + "/plain.txt", "plain");

  QProcess obscure;
  // rclone expects a password from its configuration in its own obscured form, not as plain text.
  obscure.start("rclone", {"obscure", "pw:1"});
  ASSERT_TRUE(obscure.waitForFinished(30000));
  const QString obscured = QString::fromUtf8(obscure.readAllStandardOutput()).trimmed();

  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  // HOME and the config path point into the scratch folder, so the user's own rclone settings play
  // no part. The variables below define the remote `d` that the copy commands name.
  env.insert("HOME", s.scratch(""));
  env.insert("RCLONE_CONFIG", s.scratch("rclone.conf"));
  env.insert("RCLONE_CONFIG_D_TYPE", "webdav");
  env.insert("RCLONE_CONFIG_D_URL", s.url("/"));
  env.insert("RCLONE_CONFIG_D_VENDOR", "other");
  env.insert("RCLONE_CONFIG_D_USER", "u");
  env.insert("RCLONE_CONFIG_D_PASS", obscured);
  const auto rclone = [&](const QStringList& args) {
    QProcess p;
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::MergedChannels);
    // With a single attempt, a transfer that fails once fails the test instead of being hidden by
    // a retry.
    p.start("rclone", args + QStringList{"--retries", "1", "--low-level-retries", "1"});
    EXPECT_TRUE(p.waitForFinished(120000));
    EXPECT_EQ(p.exitCode(), 0) << p.readAll().toStdString();
  };
  rclone({"copy", src, "d:up"});
  const auto original = hashesBelow(src);
  EXPECT_EQ(hashesBelow(s.root() + "/up"), original);
  const QString down = s.scratch("down");
  rclone({"copy", "d:up", down});
  EXPECT_EQ(hashesBelow(down), original);
  // Guards the comparisons above: empty maps would be equal too.
  EXPECT_EQ(original.size(), 5u);
}

}  // namespace
}  // namespace ql
