#pragma once
// Error kinds of the player. Nothing inside the engine catches them; the entry point's guard does.
#include <stdexcept>
#include <string>

// A reported fatal error (raised by FatalError): the text has already been logged.
class CUserException : public std::runtime_error
{
public:
    explicit CUserException(const std::string& text) : std::runtime_error(text) {}
    std::string Text() const { return what(); }
};

// A bare-text error raised by start-up components (clock, window creation, module discovery,
// sound start-up, the video writer). Carries just the message.
class CTextException : public std::runtime_error
{
public:
    explicit CTextException(const std::string& text) : std::runtime_error(text) {}
};
