#pragma once

#include <string>
#include <vector>

// A browser-like multipart/form-data body shared by the parser tests: two
// fields (one in UTF-8), an empty field, and two files whose content holds
// CR LF, "--" and a near-boundary, one of them sent with a Windows path.

inline constexpr const char* kSampleBoundary = "----WebKitFormBoundary7MA4YWxkTrZu0gW";

struct TSampleFile {
  std::string Name;
  std::string Filename;
  std::string ContentType;
  std::string Content;

  bool operator==(const TSampleFile&) const = default;
};

inline std::string SampleFieldUtf8() {
  return "Espa\xC3\xB1"
         "a \xE2\x82\xAC";
}

inline std::vector<TSampleFile> SampleFiles() {
  std::string binary = "\x89PNG\r\n\x1A\n";
  binary += std::string("\0\1\2\r\n--", 7);
  binary += "\r\n--";
  binary += std::string(kSampleBoundary).substr(0, 20);  // a boundary cut short
  binary += "\r\n";
  return {{"upload", "notes.txt", "text/plain", "line one\r\nline two\r\n"},
          {"picture", "photo.png", "image/png", binary}};
}

inline std::string SampleBody() {
  const std::string dash = std::string("--") + kSampleBoundary;
  const std::vector<TSampleFile> files = SampleFiles();
  std::string body;
  body += dash + "\r\nContent-Disposition: form-data; name=\"title\"\r\n\r\n" + SampleFieldUtf8() +
          "\r\n";
  body += dash + "\r\nContent-Disposition: form-data; name=\"" + files[0].Name + "\"; filename=\"" +
          files[0].Filename + "\"\r\nContent-Type: " + files[0].ContentType + "\r\n\r\n" +
          files[0].Content + "\r\n";
  body += dash + "\r\nContent-Disposition: form-data; name=\"empty\"\r\n\r\n\r\n";
  body += dash + "\r\nContent-Disposition: form-data; name=\"" + files[1].Name +
          "\"; filename=\"C:\\Users\\ana\\" + files[1].Filename +
          "\"\r\nContent-Type: " + files[1].ContentType + "\r\n\r\n" + files[1].Content + "\r\n";
  body += dash + "\r\nContent-Disposition: form-data; name=\"count\"\r\n\r\n3\r\n";
  body += dash + "--\r\n";
  return body;
}

inline std::string SampleContentType() {
  return std::string("multipart/form-data; boundary=") + kSampleBoundary;
}

// A body of count small file parts ("f0.txt" ...) and one field "note" after them.
inline std::string BodyWithFiles(const std::string& boundary, int count) {
  std::string body;
  for (int i = 0; i < count; ++i) {
    body += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"f" + std::to_string(i) +
            "\"; filename=\"f" + std::to_string(i) +
            ".txt\"\r\nContent-Type: text/plain\r\n\r\nx\r\n";
  }
  return body + "--" + boundary +
         "\r\nContent-Disposition: form-data; name=\"note\"\r\n\r\nhi\r\n--" + boundary + "--\r\n";
}
