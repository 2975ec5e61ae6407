#include "shell/Email.h"

#include <curl/curl.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>

#include "platform/MailSettings.h"
#include "platform/Status.h"
#include "platform/UnitConfig.h"
#include "rtx/RTXDebug.h"

namespace {

void CurlInit()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool HasLineEnd(const char *s) { return s && std::strpbrk(s, "\r\n") != nullptr; }

// The address inside "Name <addr>" or the text itself.
std::string Address(const std::string &text)
{
    size_t lt = text.find('<'), gt = text.rfind('>');
    if (lt != std::string::npos && gt != std::string::npos && gt > lt)
        return text.substr(lt + 1, gt - lt - 1);
    return text;
}

std::string ServerUrl(const std::string &host)
{
    if (host.rfind("smtp://", 0) == 0 || host.rfind("smtps://", 0) == 0)
        return host;
    return "smtp://" + host;
}

// The password from a file that only its owner may read; empty otherwise.
std::string ReadPassword(const std::string &path)
{
    struct stat st {};
    if (path.empty() || stat(path.c_str(), &st) != 0)
        return {};
    if (st.st_mode & (S_IRWXG | S_IRWXO)) {
        Printf("SendEmail(): password file '%s' is readable by others--not used\n", path.c_str());
        return {};
    }
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

// What one message hands to the mail library, freed together when it has
// gone (or failed).
struct MailParts {
    curl_slist *rcpt = nullptr;
    curl_slist *headers = nullptr;
    curl_mime *mime = nullptr;
    std::string password;
};

// Header fields are single lines: a line end would let the text add
// headers or recipients of its own. True (and logged) for a bad field.
bool BadHeaderFields(const char *to, const char *subject, const char *from)
{
    if (!to || !*to || HasLineEnd(to) || HasLineEnd(subject) || HasLineEnd(from)) {
        Printf("SendEmail(): Bad address or subject--not sending message\n");
        return true;
    }
    return false;
}

// No server set, or an attachment that is not a file: the status, else 0.
int RefuseServerOrAttachment(const std::string &host, const char *attachment)
{
    if (host.empty()) {
        // The server is the user's setting: nothing is sent rather than
        // choosing one for them.
        Printf("SendEmail(): No SMTP host set--not sending message\n");
        return B_NO_INIT;
    }
    if (attachment) {
        struct stat st {};
        if (stat(attachment, &st) != 0 || !S_ISREG(st.st_mode)) {
            Printf("SendEmail(): Attachment '%s' not found--not sending message\n", attachment);
            return B_ENTRY_NOT_FOUND;
        }
        Printf("SendEmail(): Attachment '%s'\n", attachment);
    }
    return 0;
}

// The server, the envelope's sender and recipient, the security and the
// time limits.
void SetConnection(CURL *curl, const std::string &host, const std::string &sender, const std::string &to,
                   MailParts &parts)
{
    const std::string url = ServerUrl(host);
    const std::string user = platform::UnitConfigValue("smtp_user");
    const std::string recipient = Address(to);
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_MAIL_FROM, ("<" + sender + ">").c_str());
    parts.rcpt = curl_slist_append(nullptr, ("<" + recipient + ">").c_str());
    curl_easy_setopt(curl, CURLOPT_MAIL_RCPT, parts.rcpt);
    // Encrypt wherever the server offers it; with a password, insist on it.
    curl_easy_setopt(curl, CURLOPT_USE_SSL,
                     user.empty() ? static_cast<long>(CURLUSESSL_TRY) : static_cast<long>(CURLUSESSL_ALL));
    if (!user.empty()) {
        parts.password = ReadPassword(platform::UnitConfigValue("smtp_password_file"));
        curl_easy_setopt(curl, CURLOPT_USERNAME, user.c_str());
        curl_easy_setopt(curl, CURLOPT_PASSWORD, parts.password.c_str());
    }
    // A private server's certificate authority, when it has its own.
    const std::string ca = platform::UnitConfigValue("smtp_ca_file");
    if (!ca.empty())
        curl_easy_setopt(curl, CURLOPT_CAINFO, ca.c_str());
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 10L);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 120L);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "smtp,smtps");
}

void SetHeaders(CURL *curl, const std::string &to, const std::string &subject, const std::string &from,
                MailParts &parts)
{
    curl_slist *headers = nullptr;
    headers = curl_slist_append(headers, ("To: " + to).c_str());
    headers = curl_slist_append(headers, ("Subject: " + subject).c_str());
    headers = curl_slist_append(headers, ("From: " + from).c_str());
    parts.headers = headers;
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
}

// The text part and the attachment, when there is one.
// The server of the unit's mail settings; when they name none, unit.conf's.
std::string SmtpHost()
{
    char host[kMailTextSize] = {};
    if (get_smtp_host(host) == B_OK && host[0])
        return host;
    return platform::UnitConfigValue("smtp_host");
}

void SetBody(CURL *curl, const char *content, const char *attachment, MailParts &parts)
{
    curl_mime *mime = curl_mime_init(curl);
    curl_mimepart *part = curl_mime_addpart(mime);
    curl_mime_data(part, content, CURL_ZERO_TERMINATED);
    curl_mime_type(part, "text/plain; charset=utf-8");
    // Quoted-printable keeps every line within the mail line limit and
    // carries any byte of the body unchanged.
    curl_mime_encoder(part, "quoted-printable");
    if (attachment) {
        part = curl_mime_addpart(mime);
        curl_mime_filedata(part, attachment);
        curl_mime_encoder(part, "base64");
        curl_mime_type(part, "application/octet-stream");
    }
    parts.mime = mime;
    curl_easy_setopt(curl, CURLOPT_MIMEPOST, mime);
}

// The send's outcome, logged, as a status.
int SendResult(CURLcode rc, const std::string &host)
{
    if (rc == CURLE_COULDNT_CONNECT || rc == CURLE_COULDNT_RESOLVE_HOST || rc == CURLE_OPERATION_TIMEDOUT) {
        Printf("SendEmail(): Can't contact server '%s'--not sending message\n", host.c_str());
        return B_TIMED_OUT;
    }
    if (rc != CURLE_OK)
        Printf("SendEmail(): %s\n", curl_easy_strerror(rc));
    Printf("SendEmail(): Message %s\n", rc == CURLE_OK ? "sent" : "NOT sent--ERROR");
    return rc == CURLE_OK ? 0 : B_ERROR;
}

void FreeParts(CURL *curl, MailParts &parts)
{
    curl_mime_free(parts.mime);
    curl_slist_free_all(parts.headers);
    curl_slist_free_all(parts.rcpt);
    if (!parts.password.empty())
        std::fill(parts.password.begin(), parts.password.end(), '\0');
    curl_easy_cleanup(curl);
}

}  // namespace

int MORVA_SendEmail(char *to, char *subject, char *from, char *body, char *attachment)
{
    std::string sTo = to ? to : "", sSubject = subject ? subject : "", sFrom = from ? from : "";
    Printf("SendEmail(): From '%s'  To '%s'  Re '%s'\n", sFrom.c_str(), sTo.c_str(), sSubject.c_str());
    if (BadHeaderFields(to, subject, from))
        return B_BAD_VALUE;

    // The whole body is sent, however long the configuration report is.
    const std::string content = "From: " + sFrom + "\n" + (body ? body : "") + "\n";

    const std::string host = SmtpHost();
    if (int refused = RefuseServerOrAttachment(host, attachment))
        return refused;

    CurlInit();
    CURL *curl = curl_easy_init();
    if (!curl)
        return B_NO_MEMORY;
    std::string sender = Address(sFrom);
    if (sender.find('@') == std::string::npos)
        sender = platform::UnitConfigValue("smtp_sender", "morva@localhost");
    MailParts parts;
    SetConnection(curl, host, sender, sTo, parts);
    SetHeaders(curl, sTo, sSubject, sFrom.empty() ? sender : sFrom, parts);
    SetBody(curl, content.c_str(), attachment, parts);
    const int result = SendResult(curl_easy_perform(curl), host);
    FreeParts(curl, parts);
    return result;
}
