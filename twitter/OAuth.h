#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

// OAuth 1.0a request signing (HMAC-SHA1), client side only: the Twitter
// client signs its requests with it; nothing here checks incoming ones.

struct TOAuthConsumer {
  TOAuthConsumer(std::string key, std::string secret)
      : FKey(std::move(key)), FSecret(std::move(secret)) {}
  // The callback address is carried but never sent: the PIN flow uses none.
  TOAuthConsumer(std::string key, std::string callbackUrl, std::string secret)
      : FKey(std::move(key)), FSecret(std::move(secret)), FCallback_URL(std::move(callbackUrl)) {}

  std::string FKey;
  std::string FSecret;
  std::string FCallback_URL;
};

struct TOAuthToken {
  std::string FKey;
  std::string FSecret;

  // "oauth_token=" + token + "&oauth_token_secret=" + secret.
  std::string AsString() const;
};

enum class TOAuthHttpMethod { GET, POST };

class TOAuthRequest;

class TOAuthSignatureMethod {
 public:
  virtual ~TOAuthSignatureMethod() = default;
  virtual std::string get_name() const = 0;
  // The Base64 signature of the request; stores its base string in the
  // request. token may be null.
  virtual std::string build_signature(TOAuthRequest& request, const TOAuthConsumer& consumer,
                                      const TOAuthToken* token) const = 0;
  bool check_signature(TOAuthRequest& request, const TOAuthConsumer& consumer,
                       const TOAuthToken* token, const std::string& signature) const;
};

class TOAuthSignatureMethod_HMAC_SHA1 : public TOAuthSignatureMethod {
 public:
  std::string get_name() const override { return "HMAC-SHA1"; }
  std::string build_signature(TOAuthRequest& request, const TOAuthConsumer& consumer,
                              const TOAuthToken* token) const override;
};

// One request's protocol parameters, kept as an ordered list of entries.
// Values are stored as given: callers percent-encode values that may hold
// reserved characters before adding them.
class TOAuthRequest {
 public:
  using TParameter = std::pair<std::string, std::string>;

  explicit TOAuthRequest(const std::string& url) { SetHTTPURL(url); }

  // Stores the URL and splits off its query.
  void SetHTTPURL(const std::string& url);
  void SetMethod(TOAuthHttpMethod method) { FMethod = method; }

  // Clears the parameters and adds oauth_consumer_key, a new oauth_nonce,
  // the current oauth_timestamp, oauth_token (when token is not null) and
  // oauth_version "1.0", in this order.
  void FromConsumerAndToken(const TOAuthConsumer& consumer, const TOAuthToken* token);
  void AddParameter(std::string name, std::string value);
  // Replaces the value of an entry that is there, else adds one.
  void SetParameter(const std::string& name, std::string value);

  // Adds oauth_signature_method, sorts the entries, signs, puts
  // oauth_signature fourth and builds the query form.
  void Sign_Request(const TOAuthSignatureMethod& method, const TOAuthConsumer& consumer,
                    const TOAuthToken* token);

  // The signature base string: method, encoded URL without query, encoded
  // parameters (every entry but oauth_signature).
  std::string BuildBaseString();
  // "OAuth " + the seven protocol parameters as name="value", ", " between.
  std::string GetAuthorizationHeader() const;

  const std::vector<TParameter>& Parameters() const { return FParameters; }
  const std::string& HTTPURL() const { return FHTTPURL; }
  // The URL without its query.
  std::string NormalizedURL() const { return FScheme + "://" + FHost + FPath; }
  const std::string& Fields() const { return FFields; }
  const std::string& BaseString() const { return FBaseString; }
  // The signed entries as "name=value" joined by "&", in list order.
  const std::string& GetString() const { return FGetString; }

 private:
  std::string Parameter(std::string_view name) const;

  std::vector<TParameter> FParameters;
  std::string FHTTPURL;
  std::string FScheme;
  std::string FHost;
  std::string FPath;
  std::string FFields;
  TOAuthHttpMethod FMethod = TOAuthHttpMethod::GET;
  std::string FVersion = "1.0";
  std::string FBaseString;
  std::string FGetString;
};

class TOAuthUtil {
 public:
  // Letters, digits and "-._~" stay; every other byte of the UTF-8 text
  // becomes "%" and two upper-case hexadecimal digits.
  static std::string urlEncodeRFC3986(std::string_view text);
  // The reverse; a "%" without two hexadecimal digits stays as it is.
  static std::string urlDecodeRFC3986(std::string_view text);
  // A new nonce: the MD5 digest of a random GUID text, 32 hexadecimal digits.
  static std::string GenerateNonce();
  // Whole seconds since 1970-01-01 00:00:00 UTC, in decimal.
  static std::string GenerateTimestamp();
};
