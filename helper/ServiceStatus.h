#pragma once

#include <QNetworkAccessManager>
#include <QObject>
#include <QTimer>
#include <QUrl>

#include "helper/Countdown.h"

class QNetworkReply;

// Whether the service answers on its port, asked every second with a POST
// to checkOnline.do on loopback. One request at a time; a request that gets
// no answer within the second counts as "not running".
class TServiceStatus : public QObject {
  Q_OBJECT

 public:
  explicit TServiceStatus(int port);

  void Start();
  bool Online() const { return m_Online; }

  // One question, waiting for the answer at most timeoutMs (for "/open").
  static bool AskOnce(int port, int timeoutMs);

 signals:
  // After every answer or failure.
  void Answered(bool online);
  // The same check, told apart for the countdown window: an answer, a closed
  // port or none in time.
  void Checked(TServiceCheck check);

 private:
  void Ask();
  void Done(QNetworkReply* reply);

  QNetworkAccessManager m_Network;
  QTimer m_Timer;
  const QUrl m_Url;
  QNetworkReply* m_Pending = nullptr;  // owned by m_Network until it finishes
  bool m_Online = false;
};
