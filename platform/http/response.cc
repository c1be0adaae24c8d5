/*
 * Builds HTTP/1 answers from a buffered handler response. BufferedResponse fixes the status and
 * the header to send on the first WriteHeader or Write, and collects the body. BuildHttp1Answer
 * turns that state into a status line, a header block and a body, adding Content-Type, Connection,
 * Date and Content-Length where the handler left them out. Smaller helpers decide whether a status
 * may carry a body, guess a content type from the body's first bytes, match comma-separated tokens
 * and format the current date.
 */
#include "platform/http/response.h"

#include <chrono>
#include <ctime>

#include "platform/strings/ascii.h"

namespace platform::http {
namespace {

// Only spaces and tabs are stripped, the blanks that may surround elements of a header list.
std::string_view TrimBlanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Name and value are appended exactly as given, with no check for CR or LF.
void AppendField(std::string* out, std::string_view name, std::string_view value) {
  out->append(name);
  out->append(": ");
  out->append(value);
  out->append("\r\n");
}

}  // namespace

// Only the first call counts. sent_header_ takes the value header_ holds at this moment, so header
// changes made after it are not sent.
void BufferedResponse::WriteHeader(int status) {
  if (written_) return;
  written_ = true;
  status_ = status;
  sent_header_ = header_;
}

// Writing the body before any header implies status 200.
void BufferedResponse::Write(std::string_view bytes) {
  if (!written_) WriteHeader(200);
  body_.append(bytes);
}

// Codes not listed give the empty view, which BuildHttp1Answer replaces with "status code N".
std::string_view StatusText(int status) {
  switch (status) {
    case 100:
      return "Continue";
    case 101:
      return "Switching Protocols";
    case 102:
      return "Processing";
    case 103:
      return "Early Hints";
    case 200:
      return "OK";
    case 201:
      return "Created";
    case 202:
      return "Accepted";
    case 203:
      return "Non-Authoritative Information";
    case 204:
      return "No Content";
    case 205:
      return "Reset Content";
    case 206:
      return "Partial Content";
    case 207:
      return "Multi-Status";
    case 208:
      return "Already Reported";
    case 226:
      return "IM Used";
    case 300:
      return "Multiple Choices";
    case 301:
      return "Moved Permanently";
    case 302:
      return "Found";
    case 303:
      return "See Other";
    case 304:
      return "Not Modified";
    case 305:
      return "Use Proxy";
    case 307:
      return "Temporary Redirect";
    case 308:
      return "Permanent Redirect";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 402:
      return "Payment Required";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 406:
      return "Not Acceptable";
    case 407:
      return "Proxy Authentication Required";
    case 408:
      return "Request Timeout";
    case 409:
      return "Conflict";
    case 410:
      return "Gone";
    case 411:
      return "Length Required";
    case 412:
      return "Precondition Failed";
    case 413:
      return "Request Entity Too Large";
    case 414:
      return "Request URI Too Long";
    case 415:
      return "Unsupported Media Type";
    case 416:
      return "Requested Range Not Satisfiable";
    case 417:
      return "Expectation Failed";
    case 418:
      return "I'm a teapot";
    case 421:
      return "Misdirected Request";
    case 422:
      return "Unprocessable Entity";
    case 423:
      return "Locked";
    case 424:
      return "Failed Dependency";
    case 425:
      return "Too Early";
    case 426:
      return "Upgrade Required";
    case 428:
      return "Precondition Required";
    case 429:
      return "Too Many Requests";
    case 431:
      return "Request Header Fields Too Large";
    case 451:
      return "Unavailable For Legal Reasons";
    case 500:
      return "Internal Server Error";
    case 501:
      return "Not Implemented";
    case 502:
      return "Bad Gateway";
    case 503:
      return "Service Unavailable";
    case 504:
      return "Gateway Timeout";
    case 505:
      return "HTTP Version Not Supported";
    case 506:
      return "Variant Also Negotiates";
    case 507:
      return "Insufficient Storage";
    case 508:
      return "Loop Detected";
    case 510:
      return "Not Extended";
    case 511:
      return "Network Authentication Required";
    default:
      return {};
  }
}

// Only 1xx, 204 and 304 are barred from a body; any other number, even one outside 100 to 599, may
// carry one.
bool BodyAllowedForStatus(int status) {
  if (status >= 100 && status <= 199) return false;
  return status != 204 && status != 304;
}

std::string HttpDateNow() {
  // Formatting costs more than a clock read; each thread reuses its text for
  // the rest of the second.
  thread_local std::time_t cached_second = 0;
  thread_local std::string cached_text;
  std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  // The empty check makes the very first call format the date even if the clock reads zero.
  if (now != cached_second || cached_text.empty()) {
    std::tm tm{};
    gmtime_r(&now, &tm);
    char buf[40];
    size_t n = std::strftime(buf, sizeof buf, "%a, %d %b %Y %H:%M:%S GMT", &tm);
    cached_text.assign(buf, n);
    cached_second = now;
  }
  // The result is returned by value, so callers never hold on to the thread's cache.
  return cached_text;
}

// Only the first 512 bytes are examined. Tab, LF, FF, CR, ESC and every byte from 0x20 up count as
// text, so a UTF-8 body is labelled text/plain.
std::string_view SniffContentType(std::string_view body) {
  std::string_view head = body.substr(0, 512);
  for (unsigned char c : head) {
    bool binary = c <= 0x08 || c == 0x0B || (c >= 0x0E && c <= 0x1A) || (c >= 0x1C && c <= 0x1F);
    if (binary) return "application/octet-stream";
  }
  return "text/plain; charset=utf-8";
}

// The empty view means there is nothing to add: the body is empty, the handler set Content-Type
// itself, or it declared a Content-Encoding.
std::string_view ContentTypeToAdd(const Headers& header, std::string_view body) {
  if (body.empty() || header.Has("Content-Type") || !header.Get("Content-Encoding").empty()) {
    return {};
  }
  return SniffContentType(body);
}

// Elements are compared without regard to case after trimming, so "keep-alive, Close" holds
// "close".
bool HasToken(std::string_view value, std::string_view token) {
  while (!value.empty()) {
    size_t comma = value.find(',');
    if (EqualFoldASCII(TrimBlanks(value.substr(0, comma)), token)) return true;
    if (comma == std::string_view::npos) break;
    value.remove_prefix(comma + 1);
  }
  return false;
}

// Calls WriteHeader(200) if the handler never wrote. When a body is sent, it is moved out of
// `response`, which is left without it.
Http1Answer BuildHttp1Answer(const Request& request, BufferedResponse& response, bool keep_alive) {
  if (!response.written()) response.WriteHeader(200);
  const int status = response.status();
  const Headers& header = response.sent_header();
  const bool http10 = request.proto == "HTTP/1.0";
  const bool is_head = request.method == "HEAD";
  const bool body_allowed = BodyAllowedForStatus(status);

  const std::string& body = response.body();
  const size_t length = body_allowed ? body.size() : 0;
  const bool has_length = header.Has("Content-Length");
  // The length is added only where a body may exist, and for HEAD only if the handler wrote one. A
  // GET with 5 bytes gets "Content-Length: 5", while an empty HEAD answer or a 204 gets none.
  const bool add_length = !has_length && body_allowed && (!is_head || length > 0);

  // A "close" token in any Connection field ends the connection even when keep_alive was asked
  // for.
  bool close = !keep_alive;
  for (std::string_view value : header.Values("Connection")) {
    if (HasToken(value, "close")) close = true;
  }
  // An HTTP/1.0 client learns where the body ends only from its length.
  if (http10 && !has_length && !add_length) close = true;

  Http1Answer answer;
  std::string& out = answer.head;
  out.reserve(256);
  out.append(http10 ? "HTTP/1.0 " : "HTTP/1.1 ");
  out.append(std::to_string(status));
  out.push_back(' ');
  std::string_view text = StatusText(status);
  // An unknown code such as 299 gives "HTTP/1.1 299 status code 299".
  if (text.empty()) {
    out.append("status code ").append(std::to_string(status));
  } else {
    out.append(text);
  }
  out.append("\r\n");
  for (const auto& [name, value] : header.fields()) {
    // When closing, the handler's Connection fields are dropped and replaced by a single
    // "Connection: close" for HTTP/1.1. HTTP/1.0 closes by default, so it gets none.
    if (close && EqualFoldASCII(name, "Connection")) continue;
    AppendField(&out, name, value);
  }
  // Passing an empty body when the status forbids one keeps Content-Type off 204 and 304 answers.
  std::string_view content_type = ContentTypeToAdd(header, body_allowed ? body : "");
  if (!content_type.empty()) AppendField(&out, "Content-Type", content_type);
  if (close) {
    if (!http10) AppendField(&out, "Connection", "close");
  } else if (http10) {
    AppendField(&out, "Connection", "keep-alive");
  }
  if (!header.Has("Date")) AppendField(&out, "Date", HttpDateNow());
  if (add_length) AppendField(&out, "Content-Length", std::to_string(length));
  out.append("\r\n");
  // A HEAD answer keeps the Content-Length of the handler's body but sends no body bytes.
  if (body_allowed && !is_head) answer.body = std::move(response.body());
  answer.close = close;
  return answer;
}

}  // namespace platform::http
