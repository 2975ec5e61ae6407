#include "shell/Email.h"

#include <curl/curl.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>

#include "platform/Status.h"
#include "platform/UnitConfig.h"
#include "rtx/RTXDebug.h"

namespace {

constexpr size_t kContentSize = 2048;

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

}  // namespace

int MORVA_SendEmail(char *to, char *subject, char *from, char *body, char *attachment)
{
    std::string sTo = to ? to : "", sSubject = subject ? subject : "", sFrom = from ? from : "";
    Printf("SendEmail(): From '%s'  To '%s'  Re '%s'\n", sFrom.c_str(), sTo.c_str(), sSubject.c_str());
    // Header fields are single lines: a line end would let the text add
    // headers or recipients of its own.
    if (sTo.empty() || HasLineEnd(to) || HasLineEnd(subject) || HasLineEnd(from)) {
        Printf("SendEmail(): Bad address or subject--not sending message\n");
        return B_BAD_VALUE;
    }

    char content[kContentSize];
    std::snprintf(content, sizeof content, "From: %s\n%s\n", sFrom.c_str(), body ? body : "");

    std::string host = platform::UnitConfigValue("smtp_host");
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

    CurlInit();
    CURL *curl = curl_easy_init();
    if (!curl)
        return B_NO_MEMORY;
    std::string url = ServerUrl(host);
    std::string user = platform::UnitConfigValue("smtp_user");
    std::string sender = Address(sFrom);
    if (sender.find('@') == std::string::npos)
        sender = platform::UnitConfigValue("smtp_sender", "morva@localhost");
    std::string recipient = Address(sTo);

    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_MAIL_FROM, ("<" + sender + ">").c_str());
    curl_slist *rcpt = curl_slist_append(nullptr, ("<" + recipient + ">").c_str());
    curl_easy_setopt(curl, CURLOPT_MAIL_RCPT, rcpt);
    // Encrypt wherever the server offers it; with a password, insist on it.
    curl_easy_setopt(curl, CURLOPT_USE_SSL,
                     user.empty() ? static_cast<long>(CURLUSESSL_TRY) : static_cast<long>(CURLUSESSL_ALL));
    std::string password;
    if (!user.empty()) {
        password = ReadPassword(platform::UnitConfigValue("smtp_password_file"));
        curl_easy_setopt(curl, CURLOPT_USERNAME, user.c_str());
        curl_easy_setopt(curl, CURLOPT_PASSWORD, password.c_str());
    }
    // A private server's certificate authority, when it has its own.
    std::string ca = platform::UnitConfigValue("smtp_ca_file");
    if (!ca.empty())
        curl_easy_setopt(curl, CURLOPT_CAINFO, ca.c_str());
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 10L);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 120L);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "smtp,smtps");

    curl_slist *headers = nullptr;
    headers = curl_slist_append(headers, ("To: " + sTo).c_str());
    headers = curl_slist_append(headers, ("Subject: " + sSubject).c_str());
    headers = curl_slist_append(headers, ("From: " + (sFrom.empty() ? sender : sFrom)).c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);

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
    curl_easy_setopt(curl, CURLOPT_MIMEPOST, mime);

    CURLcode rc = curl_easy_perform(curl);
    int result = 0;
    if (rc == CURLE_COULDNT_CONNECT || rc == CURLE_COULDNT_RESOLVE_HOST || rc == CURLE_OPERATION_TIMEDOUT) {
        Printf("SendEmail(): Can't contact server '%s'--not sending message\n", host.c_str());
        result = B_TIMED_OUT;
    } else {
        result = rc == CURLE_OK ? 0 : B_ERROR;
        if (rc != CURLE_OK)
            Printf("SendEmail(): %s\n", curl_easy_strerror(rc));
        Printf("SendEmail(): Message %s\n", rc == CURLE_OK ? "sent" : "NOT sent--ERROR");
    }
    curl_mime_free(mime);
    curl_slist_free_all(headers);
    curl_slist_free_all(rcpt);
    if (!password.empty())
        std::fill(password.begin(), password.end(), '\0');
    curl_easy_cleanup(curl);
    return result;
}
