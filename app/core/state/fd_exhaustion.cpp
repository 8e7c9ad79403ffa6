#include "app/core/state/fd_exhaustion.h"

#include "app/core/state/error_notes.h"

namespace ql {

bool FdExhaustion::looksLike(const std::error_code& error, const std::string& text) {
  return looksLikeFdExhaustion(error, text);
}

int FdExhaustion::recordDetection(std::string where) {
  lastAt_ = clock_->elapsedMs();
  lastWhere_ = std::move(where);
  return ++count_;
}

bool FdExhaustion::pendingRestart() const { return lastAt_ && clock_->elapsedMs() - *lastAt_ < kPendingMs; }

void FdExhaustion::clear() {
  lastAt_.reset();
  lastWhere_.clear();
}

std::string fdExhaustionNote(const std::string& errorText, int count) {
  return "Кончились файловые дескрипторы (" + errorText +
         "). Изнутри процесса это не лечится: ни новый сокет, ни чтение каталога уже не открыть — нужен "
         "перезапуск приложения. Случай №" +
         std::to_string(count) + " за запуск.";
}

}  // namespace ql
