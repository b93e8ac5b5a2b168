// URLs as the client shows and writes them: without the user name and password a URL may carry
// (http://user:secret@host/...), which belong to the request and to no output.
#ifndef TELVARIO_CLI_URL_TEXT_H
#define TELVARIO_CLI_URL_TEXT_H

#include <string>
#include <string_view>

namespace telvario::cli {

// The text with the userinfo ("user:secret@") taken out of every URL in it: whatever follows a
// "://" up to the first '@' of its authority (which ends at '/', '?', '#', white space or a
// quote) goes. "http://user:secret@host/x" becomes "http://host/x"; other text is unchanged.
std::string WithoutUserinfo(std::string_view text);

}  // namespace telvario::cli

#endif
