// The words of a failure for the person who meets it, in French and on one line: the system's reason for an error
// code, a line for any caught failure, and a file-system error whose message is written for the person already.
//
//   std::cerr << "ostrane-type: impossible de lire " << file << ": " << french_reason(code) << "\n";
//   status = "Installation échouée : " + failure_text(error);   // "/home/u/.local/lib/ostrane: permission refusée"
//   throw PathFailure("création du dossier de données impossible:", folder, code);
//
// The library's own low-level messages ("cannot open …", "invalid JSON at byte …") stay as they are, for logs and
// calling code; what a program shows its user goes through here.
#pragma once

#include <exception>
#include <filesystem>
#include <string>
#include <system_error>

namespace morlisse {

// The reason an error code gives, in French ("permission refusée", "un élément du chemin n'est pas un dossier",
// "connexion refusée", …); a code this table does not know keeps the system's own text.
std::string french_reason(const std::error_code& code);

// As french_reason, told of the path that failed: an element of the path that is a file where a folder was needed
// is named ("/tmp/notes est un fichier, pas un dossier").
std::string french_reason_for_path(const std::filesystem::path& path, const std::error_code& code);

// One line in French for a caught failure: a file-system error as "{path}: {reason}", a system error with its reason
// in French, a JSON text that does not parse as "JSON invalide à l'octet {n}", a PathFailure or any other failure
// (the system's own messages are French) as its message.
std::string failure_text(const std::exception& error);

// A file-system error whose message is the person's line: "{what} {path} ({reason})". Catchers of
// std::filesystem::filesystem_error or std::system_error see it as one, with its path and code.
class PathFailure : public std::filesystem::filesystem_error {
public:
    PathFailure(const std::string& what, const std::filesystem::path& path, std::error_code code);
    const char* what() const noexcept override { return message_.c_str(); }

private:
    std::string message_;
};

}  // namespace morlisse
