// LIST, SELECT/EXAMINE, CREATE, RENAME and DELETE.
#include "common/utf8.h"
#include "protocols/imap/client.h"
#include "protocols/imap/mutf7.h"
#include "protocols/imap/responses.h"

namespace corvane::protocols::imap {

// Literals are passed along with the lines because a server may send a mailbox name as a literal
// instead of on the LIST line.
Result<std::vector<models::MailFolder>> IMAPClient::ListFolders(std::string_view account_id) {
  Response r = Cmd("LIST \"\" \"*\"");
  if (!r.result) return std::unexpected(r.result.error());
  return ParseListResponse(account_id, r.lines, r.literals);
}

// Selects a mailbox by its server-form name and records the UIDVALIDITY, UIDNEXT and EXISTS values
// of the answer. A refusal leaves the earlier values in place, so they describe the last
// successful call.
Status IMAPClient::SelectOrExamine(std::string_view verb, std::string_view server_name) {
  Command cmd(verb);
  cmd.Raw(" ").String(server_name, "mailbox name");
  Response r = Cmd(cmd);
  // Some providers (163.com and friends) refuse SELECT with "Unsafe Login"
  // until the client has identified itself with ID.
  if (!r.result && ToLowerASCII(r.result.error().Text()).find("unsafe login") != std::string::npos) {
    SendIMAPID();
    // The same command is sent once more; a second refusal is returned to the caller.
    r = Cmd(cmd);
  }
  if (!r.result) return r.result;
  last_uid_validity_ = ParseUIDValidity(r.lines);
  last_uid_next_ = ParseUIDNext(r.lines);
  last_exists_ = ParseExists(r.lines);
  return Ok();
}

Status IMAPClient::Select(std::string_view server_name) { return SelectOrExamine("SELECT", server_name); }
Status IMAPClient::Examine(std::string_view server_name) { return SelectOrExamine("EXAMINE", server_name); }

// Takes display text and encodes it, unlike Select and DeleteMailbox, which pass on a name already
// in server form.
Status IMAPClient::CreateMailbox(std::string_view utf8_name) {
  Command cmd("CREATE ");
  cmd.String(ModifiedUTF7Encode(utf8_name), "mailbox name");
  return Cmd(cmd).result;
}

// The two names come in different forms: encoding the old one again would turn its "&" into "&-"
// and name another mailbox.
Status IMAPClient::RenameMailbox(std::string_view old_server_name, std::string_view new_utf8_name) {
  Command cmd("RENAME ");
  cmd.String(old_server_name, "mailbox name").Raw(" ").String(ModifiedUTF7Encode(new_utf8_name), "mailbox name");
  return Cmd(cmd).result;
}

Status IMAPClient::DeleteMailbox(std::string_view server_name) {
  Command cmd("DELETE ");
  cmd.String(server_name, "mailbox name");
  return Cmd(cmd).result;
}

}  // namespace corvane::protocols::imap
