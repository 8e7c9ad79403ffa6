#include "tests/fakes/fake_host/fake_host.h"

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTimer>
#include <QTimer>

#include <chrono>

namespace ql::test {

namespace {

QCoro::Task<void> nextTurn() {
  QTimer timer;
  timer.setSingleShot(true);
  timer.start(std::chrono::milliseconds(0));
  co_await timer;
}

}  // namespace

QCoro::Task<HostOutcome> FakeHost::invoke(QString method, QVariantMap args) {
  calls_.push_back({method, args});
  if (held_[method]) {
    auto promise = std::make_shared<QPromise<HostOutcome>>();
    promise->start();
    waiting_[method].push_back(promise);
    QFuture<HostOutcome> answer = promise->future();
    co_await answer;
    co_return answer.result();
  }
  HostOutcome outcome = outcomeFor(method, args);
  co_await nextTurn();
  co_return outcome;
}

QCoro::Task<HostOutcome> FakeHost::callApp(QString method, QVariantMap args) {
  co_await nextTurn();
  if (!callHandler_) co_return HostOutcome::missing();
  QCoro::Task<HostOutcome> answer = callHandler_(method, std::move(args));
  HostOutcome outcome = co_await std::move(answer);
  co_return outcome;
}

HostOutcome FakeHost::outcomeFor(const QString& method, const QVariantMap& args) {
  auto q = once_.find(method);
  if (q != once_.end() && !q->second.empty()) {
    HostOutcome o = q->second.front();
    q->second.pop_front();
    return o;
  }
  if (auto h = handlers_.find(method); h != handlers_.end()) return h->second(args);
  if (auto f = fixed_.find(method); f != fixed_.end()) return f->second;
  return HostOutcome::missing();
}

void FakeHost::answer(const QString& method, HostOutcome outcome) { fixed_[method] = std::move(outcome); }

void FakeHost::answerOnce(const QString& method, HostOutcome outcome) { once_[method].push_back(std::move(outcome)); }

void FakeHost::handle(const QString& method, Handler handler) { handlers_[method] = std::move(handler); }

void FakeHost::hold(const QString& method) { held_[method] = true; }

bool FakeHost::release(const QString& method, HostOutcome outcome) {
  auto& q = waiting_[method];
  if (q.empty()) return false;
  auto promise = q.front();
  q.pop_front();
  promise->addResult(std::move(outcome));
  promise->finish();
  return true;
}

int FakeHost::waiting(const QString& method) const {
  auto it = waiting_.find(method);
  return it == waiting_.end() ? 0 : static_cast<int>(it->second.size());
}

std::vector<FakeHost::Call> FakeHost::callsOf(const QString& method) const {
  std::vector<Call> out;
  for (const auto& c : calls_) {
    if (c.method == method) out.push_back(c);
  }
  return out;
}

Subscription FakeHost::listen(std::function<void(const QVariant&)> onEvent,
                              std::function<void(const HostOutcome&)> onError, std::function<void()> onDone) {
  const auto id = nextListener_++;
  auto listener = std::make_shared<Listener>(Listener{std::move(onEvent), std::move(onError), std::move(onDone)});
  listeners_->emplace(id, listener);
  if (onListen_) listener->onEvent(*onListen_);
  std::weak_ptr<Registry> weak = listeners_;
  return Subscription([weak, id] {
    if (auto r = weak.lock()) r->erase(id);
  });
}

void FakeHost::pushStatus(const QVariant& event) {
  auto snapshot = *listeners_;
  for (auto& [id, l] : snapshot) {
    if (listeners_->count(id)) l->onEvent(event);
  }
}

void FakeHost::pushStatusError(const HostOutcome& error) {
  auto snapshot = *listeners_;
  for (auto& [id, l] : snapshot) {
    if (listeners_->count(id)) l->onError(error);
  }
}

void FakeHost::endStatus() {
  auto snapshot = *listeners_;
  listeners_->clear();
  for (auto& [id, l] : snapshot) l->onDone();
}

}  // namespace ql::test
