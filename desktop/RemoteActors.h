#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "desktop/RemoteActorsBatch.h"

class TActorSystem;
class TLogger;

// What both ends of the remote link share (TRemoteActorsServerProxy in the
// service, TRemoteActorsClientProxy in each helper).
struct TRemoteActors {
  // The header that names the helper towards the service: its user's name.
  static constexpr char kClientIdHeader[] = "client-id";
  // The header that tells one helper of a user from another (two sessions):
  // a random text each helper picks at its start. Optional.
  static constexpr char kInstanceHeader[] = "client-instance";
  static constexpr size_t kMaxInstanceLength = 64;
  static constexpr char kContentType[] = "application/octet-stream";
  // The action names in the application context ("_r.do", "_s.do").
  static constexpr char kReceiveAction[] = "_r";
  static constexpr char kSendAction[] = "_s";

  // A message that only wakes a waiting loop and ends it; never delivered.
  static TActorMessagePtr CreatePoison();
  static bool IsPoison(const TActorMessage& message);

  // Hands messages that crossed the link to the local actors, in order: each
  // counts one more hop and is delivered while it has crossed once; one that
  // crossed before would circulate and is dropped, as is one for a name no
  // local actor has, with a warning through warn. Delivery never depends on
  // the log level.
  static void Deliver(TActorMessageList messages, TActorSystem& actors, TLogger& logger,
                      const std::function<void(const std::string&)>& warn);

  // The logger "actors" with its default thread name.
  static TLogger& Logger();
};
