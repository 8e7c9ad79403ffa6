/*
 * Classifies a QVariant by the type it stores, without converting it: the text "5" is no integer
 * and the integer 1 is no bool. Decoders of host answers rely on this to refuse a wrong type that
 * QVariant itself would quietly convert.
 */
#include "app/core/host/host_channel.h"

namespace ql {

bool isNone(const QVariant& v) { return !v.isValid() || v.typeId() == QMetaType::Nullptr; }

bool isBool(const QVariant& v) { return v.typeId() == QMetaType::Bool; }

bool isInteger(const QVariant& v) {
  switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Long:
    case QMetaType::ULong:
      return true;
    default:
      return false;
  }
}

bool isNumber(const QVariant& v) { return isInteger(v) || v.typeId() == QMetaType::Double; }

bool isText(const QVariant& v) { return v.typeId() == QMetaType::QString; }

bool isList(const QVariant& v) { return v.typeId() == QMetaType::QVariantList || v.typeId() == QMetaType::QStringList; }

bool isMap(const QVariant& v) { return v.typeId() == QMetaType::QVariantMap || v.typeId() == QMetaType::QVariantHash; }

}  // namespace ql
