#pragma once

#include <QByteArray>

// A socket where an X client looks for an X server (the abstract "/tmp/.X11-unix/X<n>" libxcb tries first), on a
// display number nobody uses, that takes every connection and never answers: an X server that hangs. Closed when
// the object goes.
class SilentXServer
{
public:
    SilentXServer() = default;
    SilentXServer(const SilentXServer&) = delete;
    SilentXServer& operator=(const SilentXServer&) = delete;
    ~SilentXServer();

    // False when no display number was free.
    bool start();
    // ":<number>", empty until started.
    QByteArray display() const { return m_display; }

private:
    int m_fd = -1;
    QByteArray m_display;
};
