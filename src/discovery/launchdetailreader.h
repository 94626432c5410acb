#pragma once

#include "base/snapshotrows.h"
#include "discovery/launchenvironment.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// What the command that runs a launch process again can be made of: how its own arguments read, what npm ran
// where npm wrote its title over them, the variables the user gave it and the folder it was started in.
struct LaunchDetails
{
    enum class Arguments
    {
        // Each whole: the command is rebuilt from them.
        Exact,
        // The process wrote its title over them.
        Rewritten,
        // One holds bytes that are no text: nothing can run it again as it was.
        NotText,
        // Not read here (a ps row of a process that is gone or changed): its listed words are used, each quoted.
        Unread
    };
    Arguments arguments = Arguments::Unread;
    std::optional<QStringList> exact;
    // For a rewritten npm title: what npm ran, from its script's shell.
    std::optional<QStringList> recovered;
    // Absent when a given value is no text, or while what it was given cannot be told (see `provisional`).
    std::optional<LaunchEnvironment::Variables> environment = LaunchEnvironment::Variables{};
    // The user's login environment could not be read, so what the launch was given cannot be told from what the
    // user's start-up files set: nothing is given on that evidence, and the details are read again later.
    bool provisional = false;
    // The folder it was started in (canonical), which the paths it was given count from.
    std::optional<QString> startFolder;

    friend bool operator==(const LaunchDetails&, const LaunchDetails&) = default;
};

class LoginEnvironmentSource;

// The environments given variables are told apart from: what a fresh login shell of the user exports, asked only
// where a launch needs it (none: nothing to tell apart from), and this program's own.
struct UserEnvironment
{
    LoginEnvironmentSource* login = nullptr;
    QList<QByteArray> own;
};

// Reads a launch process's details from /proc, beyond what the listings hold: its arguments, what npm ran, the
// variables it was given and the folder it was started in. Each read checks that the process is still the one
// listed, since the id may have been taken meanwhile.
class LaunchDetailReader
{
public:
    // How the launch process's arguments read, and the variables it was given beyond the user's environment and
    // the shell it was typed into, from /proc where its row was read there. `chain` is the listening process and
    // its ancestors, nearest first. Blocking.
    static LaunchDetails read(const ProcessRow& launch, const QList<ProcessRow>& chain,
                              const UserEnvironment& userEnvironment);
};
