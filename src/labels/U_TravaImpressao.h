#pragma once

#include <QMutex>

// The process-wide lock that a label job printing to a port holds for its
// whole run, so that two jobs never interleave on one printer port.
class TFixCriticalSection
{
public:
    void Enter() { FMutex.lock(); }
    void Leave() { FMutex.unlock(); }
    bool TryEnter() { return FMutex.try_lock(); }

private:
    QRecursiveMutex FMutex;
};

// Created when the library loads and never freed: a label thread may still
// hold it while the library shuts down.
extern TFixCriticalSection *const TravaImpressao;
