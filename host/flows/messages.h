// What the flows say while they work: why something failed, what is being done
// meanwhile, what is done otherwise than asked, and advice in the kvx command's own
// options. A front end points the messages at a sink of its own and shows them its
// way: the kvx command as "kvx: TEXT" on standard error, the Python module as the
// exceptions, log records and warnings of a call.
#pragma once

#include <functional>
#include <string>

enum class Said {
    trouble,  // why something did not work
    box,      // a message box of the driver ("Error E1100: ..."), trouble too
    note,     // what is being done meanwhile: searching, retrying, waiting
    warning,  // a request not carried out as asked; the kvx command says it as a note
    hint,     // what to give the kvx command instead, in its options' words
};

struct Message {
    Said kind = Said::trouble;
    std::string text;       // as the kvx command prints it, without "kvx: "
    std::string forScript;  // the same for a host whose settings are named arguments, when it differs
    // The text a script is shown; none for a hint, which names the command's options.
    std::string scriptText() const { return kind == Said::hint ? "" : forScript.empty() ? text : forScript; }
};

using MessageSink = std::function<void(const Message&)>;
// Where the messages go from now on; nullptr: standard error, as the kvx command prints them.
void setMessageSink(MessageSink sink);
// Where they go now, for a front end that says them through its own for a while.
MessageSink messageSink();

void say(const Message& message);
// A trouble.
void say(const std::string& text);
// A trouble phrased another way for scripts, where the command's text names its options.
void say(const std::string& text, const std::string& forScript);
// A note or warning, phrased another way for scripts where the text names the command's options.
void sayNote(const std::string& text, const std::string& forScript = "");
void sayWarning(const std::string& text, const std::string& forScript);
void sayHint(const std::string& text);
