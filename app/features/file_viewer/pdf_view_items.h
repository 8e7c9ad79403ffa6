#pragma once

#include "app/core/pdf/pdf_renderer.h"

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QQuickPaintedItem>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace ql {

// A PDF file for the viewer's PDF page: opened when `path` is set, closed
// when it changes or the object goes; `failed` when it cannot be opened or
// a page of it cannot be drawn.
class PdfFile : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QString path READ path WRITE setPath NOTIFY changed)
  Q_PROPERTY(bool ready READ ready NOTIFY changed)
  Q_PROPERTY(bool failed READ failed NOTIFY changed)
  Q_PROPERTY(int pageCount READ pageCount NOTIFY changed)

 public:
  using QObject::QObject;

  QString path() const { return path_; }
  void setPath(const QString& path);
  bool ready() const { return renderer_.isOpen(); }
  bool failed() const { return failed_; }
  int pageCount() const { return renderer_.pageCount(); }
  const PdfRenderer& renderer() const { return renderer_; }
  // A page that could not be drawn makes the whole file read as failed.
  void noteRenderFailure();

 signals:
  void changed();

 private:
  QString path_;
  PdfRenderer renderer_;
  bool failed_ = false;
};

// One page of a PdfFile, drawn to fit the item (centred, whole pixels of
// the screen); redrawn only when its size changes.
class PdfPageImage : public QQuickPaintedItem {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(ql::PdfFile* file READ file WRITE setFile NOTIFY changed)
  Q_PROPERTY(int page READ page WRITE setPage NOTIFY changed)
  Q_PROPERTY(bool failed READ failed NOTIFY renderedChanged)

 public:
  explicit PdfPageImage(QQuickItem* parent = nullptr);

  PdfFile* file() const { return file_; }
  void setFile(PdfFile* file);
  int page() const { return page_; }
  void setPage(int page);
  bool failed() const { return failed_; }

  void paint(QPainter* painter) override;

 signals:
  void changed();
  void renderedChanged();

 private:
  QPointer<PdfFile> file_;
  int page_ = 0;
  QImage cached_;
  QSize cachedFor_;
  bool failed_ = false;
};

}  // namespace ql
