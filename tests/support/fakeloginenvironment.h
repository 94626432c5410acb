#pragma once

#include "discovery/loginenvironment.h"

#include <atomic>
#include <mutex>

// A login environment the test sets, counting how often it is asked and keeping the terminal it was last asked for.
class FakeLoginEnvironment final : public LoginEnvironmentSource
{
public:
    std::optional<QList<QByteArray>> environment(const std::optional<QString>& term) override
    {
        ++calls;
        const std::lock_guard lock(m_lock);
        m_lastTerm = term;
        return m_entries;
    }

    void set(std::optional<QList<QByteArray>> entries)
    {
        const std::lock_guard lock(m_lock);
        m_entries = std::move(entries);
    }

    std::optional<QString> lastTerm()
    {
        const std::lock_guard lock(m_lock);
        return m_lastTerm;
    }

    std::atomic<int> calls = 0;

private:
    std::mutex m_lock;
    std::optional<QList<QByteArray>> m_entries;
    std::optional<QString> m_lastTerm;
};
