// A 1 GiB upload streams from the file: the uploading process's peak memory
// stays far below the file's size, plain and encrypted.

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

namespace ql {
namespace {

constexpr qint64 kFileSize = qint64(1) << 30;
// Far below the 1 GiB a whole-file read needs (2 GiB with its ciphertext),
// with room for the sanitizers' own memory.
constexpr qint64 kPeakLimitKb = 256 * 1024;

// Takes one PUT, throws its body away while counting it, answers 201.
class CountingSink : public QObject {
 public:
  CountingSink() {
    server_.listen(QHostAddress::LocalHost, 0);
    connect(&server_, &QTcpServer::newConnection, this, [this] {
      QTcpSocket* s = server_.nextPendingConnection();
      s->setParent(this);
      connect(s, &QTcpSocket::readyRead, this, [this, s] { onData(s); });
    });
  }
  quint16 port() const { return server_.serverPort(); }
  qint64 received() const { return received_; }

 private:
  void onData(QTcpSocket* s) {
    if (!inBody_) {
      head_ += s->readAll();
      const qsizetype end = head_.indexOf("\r\n\r\n");
      if (end < 0) return;
      const qsizetype at = head_.toLower().indexOf("content-length:");
      expected_ = head_.mid(at + 15, head_.indexOf("\r\n", at) - at - 15).trimmed().toLongLong();
      received_ = head_.size() - end - 4;
      inBody_ = true;
    } else {
      received_ += s->skip(s->bytesAvailable());
    }
    if (received_ >= expected_) s->write("HTTP/1.1 201 Created\r\nContent-Length: 0\r\n\r\n");
  }

  QTcpServer server_;
  QByteArray head_;
  bool inBody_ = false;
  qint64 expected_ = -1;
  qint64 received_ = 0;
};

TEST(WebDavUploadMemory, GigabyteUploadStreams) {
  QTemporaryDir dir;
  const QString file = dir.filePath("big.bin");
  {
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_TRUE(f.resize(kFileSize));  // sparse: reads as zeros, costs no disk
  }
  for (const QString& password : {QString(), QStringLiteral("secret")}) {
    SCOPED_TRACE(password.isEmpty() ? "plain" : "encrypted");
    CountingSink sink;
    QProcess probe;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The sanitizer keeps freed blocks for a while; a small quarantine keeps
    // that from counting as the upload's memory.
    const QString asan = env.value("ASAN_OPTIONS");
    env.insert("ASAN_OPTIONS", (asan.isEmpty() ? asan : asan + ":") + "quarantine_size_mb=16");
    probe.setProcessEnvironment(env);
    probe.setProcessChannelMode(QProcess::MergedChannels);
    QEventLoop loop;
    QObject::connect(&probe, &QProcess::finished, &loop, &QEventLoop::quit);
    QObject::connect(&probe, &QProcess::errorOccurred, &loop, &QEventLoop::quit);
    QStringList args{QStringLiteral("http://127.0.0.1:%1/big.bin").arg(sink.port()), file};
    if (!password.isEmpty()) args << password;
    probe.start(QStringLiteral(QL_BIN_DIR "/webdav_upload_probe"), args);
    QTimer::singleShot(std::chrono::seconds(240), &loop, &QEventLoop::quit);  // a hung probe fails, not the run
    loop.exec();
    const QString output = QString::fromUtf8(probe.readAll());
    ASSERT_EQ(probe.state(), QProcess::NotRunning) << "probe still running";
    ASSERT_EQ(probe.exitCode(), 0) << output.toStdString();
    EXPECT_EQ(sink.received(), kFileSize + (password.isEmpty() ? 0 : 16));
    const qint64 peakKb = output.section(QStringLiteral("peak_rss_kb "), 1).trimmed().toLongLong();
    EXPECT_GT(peakKb, 0) << output.toStdString();
    EXPECT_LT(peakKb, kPeakLimitKb) << "peak " << peakKb << " KiB";
    std::printf("%s upload of 1 GiB: peak %lld KiB\n", password.isEmpty() ? "plain" : "encrypted",
                static_cast<long long>(peakKb));
  }
}

}  // namespace
}  // namespace ql
