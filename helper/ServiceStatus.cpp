/*
 * Polls the service once a second. Start asks at once and then runs the timer, whose ticks call
 * Ask. Ask posts only while no reply is pending, so a slow answer skips ticks instead of stacking
 * requests. Done clears m_Pending, stores the online result, sorts the reply into a TServiceCheck
 * and emits both signals. AskOnce is a blocking variant with its own manager and event loop.
 */
#include "helper/ServiceStatus.h"

#include <QEventLoop>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>

#include "helper/ServiceAddress.h"

namespace {

constexpr int kIntervalMs = 1000;

// The service is on loopback: never through a proxy from the environment.
void UseNoProxy(QNetworkAccessManager& network) {
  network.setProxy(QNetworkProxy::NoProxy);
}

QNetworkRequest CheckOnlineRequest(const QUrl& url, int timeoutMs) {
  QNetworkRequest request(url);
  request.setHeader(QNetworkRequest::ContentTypeHeader, "application/x-www-form-urlencoded");
  // With the timeout equal to the interval, a hanging request ends in an error about when the next
  // tick comes.
  request.setTransferTimeout(timeoutMs);
  return request;
}

TServiceCheck CheckOf(const QNetworkReply& reply) {
  // Any HTTP status, even 404 or 503, counts as Answered. Without one, a refused connection is
  // PortClosed and every other error, a timeout included, is NoAnswer.
  if (reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid()) {
    return TServiceCheck::Answered;
  }
  return reply.error() == QNetworkReply::ConnectionRefusedError ? TServiceCheck::PortClosed
                                                                : TServiceCheck::NoAnswer;
}

bool IsOnline(QNetworkReply& reply) {
  // With no status attribute toInt gives 0, which IsOnlineAnswer rejects.
  const int status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  return IsOnlineAnswer(status, reply.readAll().toStdString());
}

}  // namespace

TServiceStatus::TServiceStatus(int port) : m_Url(QString::fromStdString(CheckOnlineUrl(port))) {
  UseNoProxy(m_Network);
  m_Timer.setInterval(kIntervalMs);
  connect(&m_Timer, &QTimer::timeout, this, &TServiceStatus::Ask);
  connect(&m_Network, &QNetworkAccessManager::finished, this, &TServiceStatus::Done);
}

void TServiceStatus::Start() {
  Ask();
  m_Timer.start();
}

void TServiceStatus::Ask() {
  if (m_Pending == nullptr) {
    m_Pending = m_Network.post(CheckOnlineRequest(m_Url, kIntervalMs), QByteArray());
  }
}

void TServiceStatus::Done(QNetworkReply* reply) {
  m_Pending = nullptr;
  m_Online = IsOnline(*reply);
  const TServiceCheck check = CheckOf(*reply);
  // Deferred, because Done runs inside the manager's finished signal for this reply.
  reply->deleteLater();
  // m_Online is set first, so a slot calling Online() sees the new value.
  emit Answered(m_Online);
  emit Checked(check);
}

bool TServiceStatus::AskOnce(int port, int timeoutMs) {
  QNetworkAccessManager network;
  UseNoProxy(network);
  const QUrl url(QString::fromStdString(CheckOnlineUrl(port)));
  QNetworkReply* reply = network.post(CheckOnlineRequest(url, timeoutMs), QByteArray());
  QEventLoop loop;
  connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
  // Runs until the reply finishes; the request's transfer timeout bounds the wait.
  loop.exec();
  const bool online = IsOnline(*reply);
  reply->deleteLater();
  return online;
}
