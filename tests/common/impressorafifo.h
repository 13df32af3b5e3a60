#pragma once

#include <QElapsedTimer>
#include <QFile>
#include <QList>
#include <QMutex>
#include <QThread>

#include <atomic>
#include <memory>
#include <utility>

#include <sys/stat.h>

// A printer device for tests: a named pipe read by a thread of its own, which
// keeps every text it got (each ends in CR LF; two may come in one opening)
// until the test takes them.
class ImpressoraFifo
{
public:
    explicit ImpressoraFifo(const QString &caminho) : m_caminho(caminho)
    {
        ::mkfifo(caminho.toLocal8Bit().constData(), 0600);
        m_leitor.reset(QThread::create([this] {
            for (;;) {
                QFile f(m_caminho);
                if (!f.open(QIODevice::ReadOnly))
                    return;
                const QByteArray b = f.readAll();
                QMutexLocker trava(&m_mutex);
                m_recebido += b;
                for (qsizetype fim; (fim = m_recebido.indexOf("\r\n")) >= 0;) {
                    m_textos << m_recebido.left(fim + 2);
                    m_recebido.remove(0, fim + 2);
                }
                if (m_fim)
                    return;
            }
        }));
        m_leitor->start();
    }
    ~ImpressoraFifo()
    {
        // Opening for writing lets a reader waiting to open see the end.
        m_fim = true;
        QFile f(m_caminho);
        if (f.open(QIODevice::WriteOnly))
            f.close();
        m_leitor->wait();
    }
    ImpressoraFifo(const ImpressoraFifo &) = delete;
    ImpressoraFifo &operator=(const ImpressoraFifo &) = delete;

    // The texts received so far, taken.
    QList<QByteArray> textos()
    {
        QMutexLocker trava(&m_mutex);
        return std::exchange(m_textos, {});
    }
    // Waits until at least `esperados` texts came (at most `ms`), and takes them.
    QList<QByteArray> textos(int esperados, int ms = 5000)
    {
        QElapsedTimer t;
        t.start();
        for (;;) {
            {
                QMutexLocker trava(&m_mutex);
                if (m_textos.size() >= esperados || t.elapsed() > ms)
                    return std::exchange(m_textos, {});
            }
            QThread::msleep(5);
        }
    }
    const QString &caminho() const { return m_caminho; }

private:
    QString m_caminho;
    std::atomic<bool> m_fim = false;
    QMutex m_mutex;
    QByteArray m_recebido;
    QList<QByteArray> m_textos;
    std::unique_ptr<QThread> m_leitor;
};
