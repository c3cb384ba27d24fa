#include <QTest>
class TestSidecarMessages : public QObject {
    Q_OBJECT
};
QTEST_GUILESS_MAIN(TestSidecarMessages)
#include "tst_sidecarmessages.moc"
