/*
 * Turns error codes and caught exceptions into one French line. failure_text tests the exception's
 * dynamic type from the most specific to the most general, takes the path or the leading words
 * from it, and asks the reason functions for the rest. Those look the code up in a table of errno
 * values and fall back to the system's message. PathFailure builds its line on construction, so
 * failure_text returns it unchanged.
 */
#include "morlisse/base/failure_text.hpp"

#include <cerrno>
#include <string_view>

#include "morlisse/base/json_io.hpp"

namespace fs = std::filesystem;

namespace morlisse {

namespace {

// The errors a person meets at the keyboard: files and folders, disks, the loopback connections of the programs.
const char* french_errno_text(int value) {
    // A null result tells french_reason to use the system's text. EAGAIN has no separate
    // EWOULDBLOCK case because on Linux both have the same value and a duplicate label would not
    // compile.
    switch (value) {
        case ENOENT: return "fichier ou dossier introuvable";
        case EACCES: return "permission refusée";
        case EPERM: return "opération non permise";
        case ENOTDIR: return "un élément du chemin n'est pas un dossier";
        case EISDIR: return "c'est un dossier, pas un fichier";
        case EEXIST: return "existe déjà";
        case ENOTEMPTY: return "le dossier n'est pas vide";
        case EROFS: return "système de fichiers en lecture seule";
        case ENOSPC: return "plus de place sur le disque";
        case EDQUOT: return "quota de disque dépassé";
        case EFBIG: return "fichier trop grand";
        case ENAMETOOLONG: return "nom trop long";
        case ELOOP: return "trop de liens symboliques";
        case EXDEV: return "sur un autre système de fichiers";
        case EBUSY: return "ressource occupée";
        case ETXTBSY: return "programme en cours d'exécution";
        case EIO: return "erreur d'entrée-sortie";
        case EMFILE:
        case ENFILE: return "trop de fichiers ouverts";
        case ENOMEM: return "mémoire insuffisante";
        case EINVAL: return "argument invalide";
        case EBADF: return "descripteur de fichier invalide";
        case EAGAIN: return "ressource momentanément indisponible";
        case ECONNREFUSED: return "connexion refusée";
        case ECONNRESET: return "connexion coupée par l'autre côté";
        case EPIPE: return "l'autre côté a fermé la connexion";
        case ETIMEDOUT: return "délai dépassé";
        case EHOSTUNREACH: return "hôte injoignable";
        case ENETUNREACH: return "réseau injoignable";
        case EADDRINUSE: return "adresse déjà utilisée";
        case ENOEXEC: return "format d'exécutable invalide";
        default: return nullptr;
    }
}

// `text` without its last ": {tail}", when it ends so.
std::string_view without_tail(std::string_view text, std::string_view tail) {
    // The 2 is the length of ": ". With the tail "No such file or directory", "cannot open x: No
    // such file or directory" gives "cannot open x".
    if (tail.empty() || text.size() < tail.size() + 2 || !text.ends_with(tail)) return text;
    const std::string_view head = text.substr(0, text.size() - tail.size());
    return head.ends_with(": ") ? head.substr(0, head.size() - 2) : text;
}

}  // namespace

std::string french_reason(const std::error_code& code) {
    // Both categories carry errno values on POSIX systems; a number from another category means
    // something else and must not be looked up in the table.
    const bool errno_code = code.category() == std::generic_category() || code.category() == std::system_category();
    if (errno_code) {
        if (const char* text = french_errno_text(code.value())) return text;
    }
    return code.message();
}

std::string french_reason_for_path(const fs::path& path, const std::error_code& code) {
    if (code == std::errc::not_a_directory || code == std::errc::file_exists) {
        // The first element of the path that stands there as something other than a folder.
        fs::path prefix;
        // Grows the prefix one element at a time: for "/tmp/notes/a" it tests "/", "/tmp", then
        // "/tmp/notes", and stops at the first that is not a folder. Links are followed, so a link
        // to a folder passes.
        for (const fs::path& part : path) {
            prefix /= part;
            std::error_code ec;
            const fs::file_status status = fs::status(prefix, ec);
            // Nothing beyond a missing or unreadable element can be tested; the general reason is
            // used.
            if (ec || !fs::exists(status)) break;
            if (!fs::is_directory(status)) return prefix.string() + " est un fichier, pas un dossier";
        }
    }
    return french_reason(code);
}

std::string failure_text(const std::exception& error) {
    // Must come before the filesystem_error test, which would also match and add the path and
    // reason a second time.
    if (const auto* own = dynamic_cast<const PathFailure*>(&error)) return own->what();
    if (const auto* json = dynamic_cast<const JsonParseError*>(&error)) {
        // parse_json reports bad encoding with offset 0, which would point at the wrong byte, so
        // the message text tells this case apart.
        if (std::string_view(json->what()).find("UTF-8") != std::string_view::npos) {
            return "JSON invalide: le texte n'est pas de l'UTF-8";
        }
        return "JSON invalide à l'octet " + std::to_string(json->offset());
    }
    // Must come before system_error, its base class, or the paths would be lost.
    if (const auto* files = dynamic_cast<const fs::filesystem_error*>(&error)) {
        std::string paths = files->path1().string();
        // An operation on two paths, such as a rename, reads "a → b: reason"; the reason is looked
        // up for the first path.
        if (!files->path2().empty()) paths += (paths.empty() ? "" : " → ") + files->path2().string();
        const std::string reason = french_reason_for_path(files->path1(), files->code());
        return paths.empty() ? reason : paths + ": " + reason;
    }
    if (const auto* system = dynamic_cast<const std::system_error*>(&error)) {
        const std::string what = system->what();
        const std::string_view head = without_tail(what, system->code().message());
        const std::string reason = french_reason(system->code());
        // No tail was cut off. Either the message is the system's text alone, which is translated,
        // or it has another form and is kept whole.
        if (head == what) return what == system->code().message() ? reason : what;
        // An empty head means that the message was just ": " and the reason.
        return head.empty() ? reason : std::string(head) + ": " + reason;
    }
    return error.what();
}

// Uses the constructor's parameters, not the base class, whose own message has the system's
// wording.
PathFailure::PathFailure(const std::string& what, const fs::path& path, std::error_code code)
    : fs::filesystem_error(what, path, code),
      message_(what + " " + path.string() + " (" + french_reason_for_path(path, code) + ")") {}

}  // namespace morlisse
