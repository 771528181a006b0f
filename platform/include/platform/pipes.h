// Named pipes. A pipe name "\\.\pipe\NAME" stands for a local SOCK_SEQPACKET socket (which
// keeps message boundaries, as a pipe in message mode does) at a Linux path: the value of the
// key of that pipe name in section [Pipes] of the platform settings file, else
// "$XDG_RUNTIME_DIR/zm-pipe-NAME", else "/tmp/zm-<uid>/pipe-NAME" (NAME in small letters).
#pragma once

#include <string>
#include <string_view>

namespace win {

std::string NamedPipeSocketPath(std::string_view pipeName);

}  // namespace win
