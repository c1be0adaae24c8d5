/*
 * Sends HTTP requests through a single libcurl easy handle owned by the client. Do resets every
 * option on each call and sets them again for that request; what can carry over between requests
 * is the connection libcurl caches in the handle. During curl_easy_perform, OnBody and OnHeader
 * fill the HttpResponse on Do's stack. Header and HasHeader look values up afterwards without
 * regard to case.
 */
#include "tests/harness/http_client.h"

#include <curl/curl.h>
#include <strings.h>

namespace tests {
namespace {

// libcurl hands over size * n bytes; returning any other count makes the transfer fail with a
// write error.
size_t OnBody(char* data, size_t size, size_t n, void* user) {
  static_cast<HttpResponse*>(user)->body.append(data, size * n);
  return size * n;
}

size_t OnHeader(char* data, size_t size, size_t n, void* user) {
  auto* r = static_cast<HttpResponse*>(user);
  // libcurl passes each header line by itself, with its CRLF ending, which the next line strips.
  std::string line(data, size * n);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  // A status line starts a new response, so only the headers of the final response survive, for
  // example after 100 Continue.
  if (line.rfind("HTTP/", 0) == 0) {
    r->headers.clear();  // a new response (after 100 Continue)
    return size * n;
  }
  // Lines without a colon are skipped, including the empty line that ends the headers. Leading
  // spaces of the value are dropped: "Count:  3" gives ("Count", "3").
  size_t colon = line.find(':');
  if (colon != std::string::npos) {
    size_t v = line.find_first_not_of(' ', colon + 1);
    r->headers.emplace_back(line.substr(0, colon), v == std::string::npos ? "" : line.substr(v));
  }
  return size * n;
}

}  // namespace

std::string HttpResponse::Header(const std::string& name) const {
  for (const auto& [k, v] : headers) {
    // Returns the first match only; a repeated header's later values are reached through
    // `headers`.
    if (strcasecmp(k.c_str(), name.c_str()) == 0) return v;
  }
  return "";
}

bool HttpResponse::HasHeader(const std::string& name) const {
  for (const auto& [k, v] : headers) {
    if (strcasecmp(k.c_str(), name.c_str()) == 0) return true;
  }
  return false;
}

HttpClient::HttpClient() : curl_(curl_easy_init()) {}
HttpClient::~HttpClient() { curl_easy_cleanup(static_cast<CURL*>(curl_)); }

HttpResponse HttpClient::Do(const std::string& method, const std::string& url,
                            const std::string& body, const std::vector<std::string>& headers) {
  CURL* c = static_cast<CURL*>(curl_);
  HttpResponse r;
  // The reset clears options of the previous request, such as NOBODY after a HEAD, but keeps the
  // cached connection.
  curl_easy_reset(c);
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  // CUSTOMREQUEST sets the verb as given. NOBODY makes curl not wait for a body that a HEAD
  // response never carries.
  curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, method.c_str());
  if (method == "HEAD") curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
  // POSTFIELDS is not copied by libcurl, so body must stay alive until perform returns, which it
  // does as a parameter. A POST, PATCH or PUT with no body is sent with a length of 0.
  if (!body.empty() || method == "POST" || method == "PATCH" || method == "PUT") {
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, body.data());
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  }
  curl_slist* list = nullptr;
  // An empty "Expect:" header stops libcurl from adding Expect: 100-continue to larger bodies.
  list = curl_slist_append(list, "Expect:");
  bool has_type = false;
  for (const auto& h : headers) {
    list = curl_slist_append(list, h.c_str());
    // 13 is the length of "content-type:".
    if (strncasecmp(h.c_str(), "content-type:", 13) == 0) has_type = true;
  }
  // JSON is the default type, and only when there is a body and the caller gave no type.
  if (!has_type && !body.empty()) list = curl_slist_append(list, "Content-Type: application/json");
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, list);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, OnBody);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &r);
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, OnHeader);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &r);
  curl_easy_setopt(c, CURLOPT_TIMEOUT, 60L);
  // Keeps "/../" and "/./" in the path as written, so tests can send them to the server.
  curl_easy_setopt(c, CURLOPT_PATH_AS_IS, 1L);
  CURLcode rc = curl_easy_perform(c);
  // libcurl reads the list during perform, so it is freed only after perform returns.
  curl_slist_free_all(list);
  if (rc != CURLE_OK) {
    // On a transport failure status stays 0, and error holds curl's text.
    r.error = curl_easy_strerror(rc);
    return r;
  }
  long status = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  r.status = static_cast<int>(status);
  return r;
}

std::string QueryEscape(const std::string& text) {
  // The null handle is accepted by curl_easy_escape. For example, "a b&c" becomes "a%20b%26c".
  char* e = curl_easy_escape(nullptr, text.data(), static_cast<int>(text.size()));
  std::string out(e);
  curl_free(e);
  return out;
}

}  // namespace tests
