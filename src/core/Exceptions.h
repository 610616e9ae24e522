#pragma once
// Error kinds of the player. Nothing inside the engine catches them; the entry point's guard does.
#include <stdexcept>
#include <string>
#include <utility>

// A reported fatal error (raised by FatalError): the text has already been logged.
class CUserException : public std::runtime_error
{
public:
    explicit CUserException(const std::string& text) : std::runtime_error(text) {}
    std::string Text() const { return what(); }
};

// A bare-text error raised by start-up components (clock, window creation, module discovery,
// sound start-up, the video writer). Carries the message and, when a system service failed, that
// service's own description of the failure (empty when the error comes from the player itself).
class CTextException : public std::runtime_error
{
public:
    explicit CTextException(const std::string& text, std::string systemError = {})
        : std::runtime_error(text), m_systemError(std::move(systemError))
    {
    }
    const std::string& SystemError() const { return m_systemError; }

private:
    std::string m_systemError;
};
