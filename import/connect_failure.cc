/*
 * Turns a connection error number into advice for whoever set up the run: known numbers get a
 * fixed text on what to check, and the failure line joins the number, the server's text and that
 * advice.
 */
#include "import/connect_failure.h"

// Numbers not listed answer nullptr, so a caller must test the result before printing it.
const char* connectErrorMeaning(unsigned errorNumber) {
  switch (errorNumber) {
    case 1044:
      return "the account has no rights on the database of SCHEMA: run sql/grants.sql for that database";
    case 1045:
      return "the server refused LOGIN and PASS, or it requires TLS of the account and none was asked for "
             "([zarnik] ssl-ca, ssl-verify-server-cert)";
    case 1049:
      return "the database of SCHEMA does not exist on the server";
    case 2002:
      return "no server answers: at the socket for the host localhost, at the host of NET8 and the port for "
             "any "
             "other: is the server running, and are its socket and port those of the option files, "
             "MYSQL_UNIX_PORT or MYSQL_TCP_PORT?";
    case 2003:
      return "the host of NET8 does not answer at the port: is the server running, does it listen there, "
             "does a "
             "firewall stand between?";
    case 2005:
      return "the host of NET8 is unknown";
    case 2026:
      return "TLS failed: the server's certificate is not signed by the ssl-ca given or is not made out to "
             "the "
             "host of NET8, a CA, certificate or key file cannot be read, or the server offers no TLS";
    default:
      return nullptr;
  }
}

std::string connectFailureText(unsigned errorNumber, const char* errorText) {
  const char* meaning = connectErrorMeaning(errorNumber);
  // For 1049 and "Unknown database" the result is "dbConnect_Error: 1049 (Unknown database): the
  // database of SCHEMA does not exist on the server"; for an unlisted number it ends at the
  // closing parenthesis.
  return "dbConnect_Error: " + std::to_string(errorNumber) + " (" + errorText + ")" +
         (meaning != nullptr ? std::string(": ") + meaning : std::string());
}
