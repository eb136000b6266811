/*
 * Passes messages to one replaceable sink shared by the process, or to standard error while none
 * is set; the text overloads wrap their text in a Message first.
 */
#include "host/flows/messages.h"

#include <cstdio>

namespace {

MessageSink sink;

}  // namespace

void setMessageSink(MessageSink newSink) { sink = std::move(newSink); }

// Returns a copy, so a caller can install another sink and later restore this one.
MessageSink messageSink() { return sink; }

void say(const Message& message) {
    if (sink) sink(message);
    else std::fprintf(stderr, "kvx: %s\n", message.text.c_str());
}

void say(const std::string& text) { say(Message{Said::trouble, text, ""}); }
void say(const std::string& text, const std::string& forScript) { say(Message{Said::trouble, text, forScript}); }
void sayNote(const std::string& text, const std::string& forScript) { say(Message{Said::note, text, forScript}); }
void sayWarning(const std::string& text, const std::string& forScript) {
    say(Message{Said::warning, text, forScript});
}
void sayHint(const std::string& text) { say(Message{Said::hint, text, ""}); }
