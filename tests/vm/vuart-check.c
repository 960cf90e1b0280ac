// Checks of the vuart_pair module from user space, run inside the test VM:
//   scripts/test-vm --build DIR --command "cc -O2 -pthread -o /tmp/vc tests/vm/vuart-check.c &&
//   /tmp/vc"
// (the compile happens on the host or in the guest; the guest sees the host's compiler read-only).
// Each check prints PASS or FAIL with what it saw; the exit status is the number of failures.
#define _GNU_SOURCE
#include <asm/termbits.h>
#include <errno.h>
#include <fcntl.h>
#include <linux/serial.h>
#include <poll.h>
#include <pthread.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

// Raised by check() and returned by main(). The helper threads do not call check(), so it needs no
// lock.
static int failures;

// Prints one result line and counts it if ok is zero. Any nonzero value passes, so a masked bit
// can be handed in as it is.
static void check(int ok, const char* what, const char* fmt, ...) {
    va_list ap;
    printf("%s %s: ", ok ? "PASS" : "FAIL", what);
    va_start(ap, fmt);
    vprintf(fmt, ap);
    va_end(ap);
    printf("\n");
    // Flushed at once, so the results so far can be seen even if a later check hangs.
    fflush(stdout);
    failures += !ok;
}

// The monotonic clock is not moved by setting the system time, so differences between two calls
// can be used as durations and deadlines.
static double now(void) {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec + ts.tv_nsec / 1e9;
}

// For a setup step without which the checks make no sense. It ends the whole run with status 100
// and without the summary line.
static void die(const char* what) {
    perror(what);
    exit(100);
}

static int openPort(int n) {
    char name[32];
    snprintf(name, sizeof name, "/dev/ttyVU%d", n);
    // Without O_NOCTTY the port could become the controlling terminal of a session leader that has
    // none, and a hang-up as in checkUnplug would then send it a signal.
    int fd = open(name, O_RDWR | O_NOCTTY);
    if (fd < 0)
        die(name);
    return fd;
}

// Raw mode at the given rate (any rate through BOTHER), cflag extra bits, iflag bits.
static void setLine(int fd, unsigned baud, tcflag_t cflagExtra, tcflag_t iflag) {
    struct termios2 t;
    if (ioctl(fd, TCGETS2, &t))
        die("TCGETS2");
    t.c_iflag = iflag;
    t.c_oflag = 0;
    // With no local flags, input is neither collected into lines nor echoed. An echo would send
    // received bytes back to the other end and spoil the counts there.
    t.c_lflag = 0;
    // BOTHER stands in both the output and the input speed field, so the rates are taken from
    // c_ospeed and c_ispeed. CLOCAL keeps a dropped carrier from hanging up the port when the far
    // end lowers DTR.
    t.c_cflag = CS8 | CREAD | CLOCAL | BOTHER | (BOTHER << IBSHIFT) | cflagExtra;
    // CS8 sets all bits of the size field, so a smaller size such as CS7 cannot simply be ORed in:
    // the field is cleared first. Without size bits in cflagExtra, CS8 stays.
    if (cflagExtra & CSIZE)
        t.c_cflag = (t.c_cflag & ~CSIZE) | (cflagExtra & CSIZE);
    t.c_ispeed = t.c_ospeed = baud;
    // With VMIN and VTIME both 0, a read returns at once with what is there, possibly nothing.
    // Waiting is left to the poll in readFor.
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    if (ioctl(fd, TCSETS2, &t))
        die("TCSETS2");
}

// Called before a measurement, so that bytes left unread on the port are not counted as new ones.
static void drainInput(int fd) {
    ioctl(fd, TCFLSH, TCIFLUSH);
}

// Reads until `want` bytes arrived or `seconds` passed.
static int readFor(int fd, unsigned char* buf, int want, double seconds) {
    // Returns the number of bytes read, which is short on a timeout, on a read of 0 and on an
    // error other than EAGAIN. Callers compare the count with what they wanted.
    int got = 0;
    double end = now() + seconds;
    while (got < want && now() < end) {
        struct pollfd p = {fd, POLLIN, 0};
        // The 50 ms slices bound how far a silent line can carry the loop past its deadline.
        if (poll(&p, 1, 50) > 0) {
            int n = read(fd, buf + got, want - got);
            if (n > 0)
                got += n;
            else if (n == 0 || errno != EAGAIN)
                break;
        }
    }
    return got;
}

// The counters run on from earlier checks, so callers take one snapshot before and one after and
// compare the differences.
static struct serial_icounter_struct icount(int fd) {
    struct serial_icounter_struct c;
    if (ioctl(fd, TIOCGICOUNT, &c))
        die("TIOCGICOUNT");
    return c;
}

static void checkPacing(void) {
    int a = openPort(0), b = openPort(1);
    setLine(a, 9600, 0, 0);
    setLine(b, 9600, 0, 0);
    drainInput(b);
    unsigned char out[960], in[960];
    // The factor 7 is odd, so all 256 byte values occur before the pattern repeats, and a lost or
    // swapped byte shows in the memcmp.
    for (int i = 0; i < 960; i++)
        out[i] = (unsigned char)(i * 7);
    // At 8N1 a byte takes 10 bits, so 960 bytes at 9600 baud need 960 * 10 / 9600 = 1 s. The clock
    // starts before the write and stops after the drain; 0.97 to 1.15 s is accepted.
    double t0 = now();
    if (write(a, out, sizeof out) != sizeof out)
        die("write");
    int queued = 0, lsr = 0;
    // Has to be asked before the drain, while most of the block is still waiting: more than 800 of
    // the 960 bytes must be left.
    ioctl(a, TIOCOUTQ, &queued);
    ioctl(a, TIOCSERGETLSR, &lsr);
    ioctl(a, TCSBRK, 1);  // tcdrain
    double took = now() - t0;
    ioctl(a, TIOCSERGETLSR, &lsr);
    int lsrAfter = lsr;
    // Nothing is read until the sender has drained, so the receiving end has to hold all 960 bytes
    // by itself.
    int got = readFor(b, in, sizeof in, 2.0);
    check(took > 0.97 && took < 1.15, "pacing 960 bytes at 9600 8N1", "tcdrain after %.3f s", took);
    check(queued > 800, "output queue while sending", "TIOCOUTQ %d right after write", queued);
    check(lsrAfter == TIOCSER_TEMT, "transmitter empty after drain", "lsr %d", lsrAfter);
    check(got == 960 && !memcmp(in, out, 960), "bytes arrive intact", "%d of 960", got);

    // 250000 baud through BOTHER, 8N1: 1000 bytes take 40 ms.
    setLine(a, 250000, 0, 0);
    setLine(b, 250000, 0, 0);
    unsigned char big[1000];
    memset(big, 0x55, sizeof big);
    t0 = now();
    if (write(a, big, sizeof big) != sizeof big)
        die("write");
    ioctl(a, TCSBRK, 1);  // tcdrain
    took = now() - t0;
    got = readFor(b, big, sizeof big, 2.0);
    check(took > 0.038 && took < 0.1 && got == 1000, "custom rate 250000", "%.4f s, %d bytes", took,
          got);
    close(a);
    close(b);
}

// The thread writes woke and the starter reads it only after pthread_join, so no atomic access is
// needed.
struct WaitArg {
    int fd;
    int woke;
};

static void* waitCts(void* p) {
    struct WaitArg* w = p;
    w->woke = ioctl(w->fd, TIOCMIWAIT, TIOCM_CTS) == 0;
    return NULL;
}

static void checkModemLines(void) {
    int a = openPort(0), b = openPort(1);
    int bits = TIOCM_RTS | TIOCM_DTR, st = 0;
    // The ports are wired crosswise: RTS of one end is CTS of the other, and DTR is both DSR and
    // DCD. The short sleeps give a change time to reach the far end before its status is read.
    ioctl(a, TIOCMBIS, &bits);
    usleep(20000);
    ioctl(b, TIOCMGET, &st);
    check((st & (TIOCM_CTS | TIOCM_DSR | TIOCM_CAR)) == (TIOCM_CTS | TIOCM_DSR | TIOCM_CAR),
          "RTS/DTR high reach CTS/DSR/DCD", "status 0x%x", st);
    bits = TIOCM_RTS;
    ioctl(a, TIOCMBIC, &bits);
    usleep(20000);
    ioctl(b, TIOCMGET, &st);
    check(!(st & TIOCM_CTS) && (st & TIOCM_DSR), "RTS low reaches CTS", "status 0x%x", st);

    struct WaitArg w = {b, 0};
    pthread_t th;
    pthread_create(&th, NULL, waitCts, &w);
    // The thread must be inside TIOCMIWAIT before RTS rises. A change made earlier would not wake
    // it, and the join below would wait for good.
    usleep(100000);
    ioctl(a, TIOCMBIS, &bits);
    pthread_join(th, NULL);
    check(w.woke, "TIOCMIWAIT wakes on CTS", "woke %d", w.woke);

    struct serial_icounter_struct before = icount(b);
    // RTS is high at this point, so each pass makes two real edges, down and up: 1000 passes give
    // 2000 CTS changes. The 10 DTR passes below give 20 each on DSR and DCD.
    for (int i = 0; i < 1000; i++) {
        ioctl(a, TIOCMBIC, &bits);
        ioctl(a, TIOCMBIS, &bits);
    }
    int dtr = TIOCM_DTR;
    for (int i = 0; i < 10; i++) {
        ioctl(a, TIOCMBIC, &dtr);
        ioctl(a, TIOCMBIS, &dtr);
    }
    struct serial_icounter_struct after;
    double end = now() + 5;
    // The far end's counters may lag behind the ioctl calls, so they are polled for up to 5 s. The
    // check then asks for the exact number, so extra edges fail too.
    do {
        usleep(10000);
        after = icount(b);
    } while (after.cts - before.cts < 2000 && now() < end);
    check(after.cts - before.cts == 2000, "every RTS edge counted", "cts +%d of 2000",
          after.cts - before.cts);
    check(after.dsr - before.dsr == 20 && after.dcd - before.dcd == 20, "every DTR edge counted",
          "dsr +%d dcd +%d of 20", after.dsr - before.dsr, after.dcd - before.dcd);
    close(a);
    close(b);
}

// Shared between checkEveryChangeWakes and its waiting thread: the thread counts its returns from
// TIOCMIWAIT in wakes, and the test compares that count with the changes made so far.
struct Waiter {
    int fd;
    int wakes;
    int stop;
};

static void* waitLines(void* p) {
    struct Waiter* w = p;
    while (!w->stop) {
        if (ioctl(w->fd, TIOCMIWAIT, TIOCM_CTS | TIOCM_DSR | TIOCM_RNG | TIOCM_CD) == 0)
            __atomic_add_fetch(&w->wakes, 1, __ATOMIC_SEQ_CST);
        else
            break;
    }
    return NULL;
}

// The far end is open first and drops its lines; the port opened after it is woken by every
// later change, one at a time.
static void checkEveryChangeWakes(void) {
    int far = openPort(1);
    int bits = TIOCM_RTS | TIOCM_DTR;
    ioctl(far, TIOCMBIC, &bits);
    int near = openPort(0);
    struct Waiter w = {near, 0, 0};
    pthread_t th;
    pthread_create(&th, NULL, waitLines, &w);
    usleep(50000);
    // Holds the index of the first change that woke nobody, or -1 while there is none. The loop
    // ends at the first miss.
    int missed = -1;
    for (int i = 0; i < 40 && missed < 0; i++) {
        // Changes 0 to 19 are on RTS and 20 to 39 on DTR, rising on even and falling on odd
        // numbers. Both lines start low, so each step is a real change: 0 raises RTS, 19 lowers
        // it, 20 raises DTR.
        int line = i < 20 ? TIOCM_RTS : TIOCM_DTR;
        ioctl(far, i % 2 == 0 ? TIOCMBIS : TIOCMBIC, &line);
        double end = now() + 2;
        while (__atomic_load_n(&w.wakes, __ATOMIC_SEQ_CST) < i + 1 && now() < end)
            usleep(1000);
        if (__atomic_load_n(&w.wakes, __ATOMIC_SEQ_CST) < i + 1)
            missed = i;
        // Gives the thread time to get back into TIOCMIWAIT, since a change that comes while it is
        // outside would not wake it.
        usleep(20000);
    }
    check(missed < 0, "TIOCMIWAIT wakes for every change", "change %d missed, %d wakes", missed,
          w.wakes);
    // Set before the lines move, because the thread looks at it only between two waits. The RTS
    // changes that follow then get it out of the blocking ioctl so that the join can return.
    w.stop = 1;
    bits = TIOCM_RTS;
    ioctl(far, TIOCMBIS, &bits);
    ioctl(far, TIOCMBIC, &bits);
    pthread_join(th, NULL);
    close(near);
    close(far);
}

static void checkBreakAndErrors(void) {
    int a = openPort(0), b = openPort(1);
    setLine(a, 9600, 0, 0);
    // PARMRK turns a break into the bytes ff 00 00 and a byte with an error into ff 00 and the
    // byte, so the data itself shows what happened. INPCK switches the parity check on. This is
    // why three bytes are awaited.
    setLine(b, 9600, 0, PARMRK | INPCK);
    drainInput(b);
    struct serial_icounter_struct before = icount(b);
    ioctl(a, TCSBRK, 0);  // tcsendbreak
    unsigned char in[16];
    int got = readFor(b, in, 3, 1.0);
    struct serial_icounter_struct after = icount(b);
    check(got == 3 && in[0] == 0xff && in[1] == 0 && in[2] == 0 && after.brk - before.brk == 1,
          "break arrives once", "%d bytes, brk +%d", got, after.brk - before.brk);

    // Parity: receiver even parity, sender none.
    setLine(b, 9600, PARENB, PARMRK | INPCK);
    before = icount(b);
    // 'P' is 0x50 with two bits set, so even parity wants a 0 after the data bits, just where a
    // sender without parity has its stop bit, a 1.
    if (write(a, "P", 1) != 1)
        die("write");
    got = readFor(b, in, 3, 1.0);
    after = icount(b);
    check(got == 3 && in[0] == 0xff && in[1] == 0 && in[2] == 'P' &&
              after.parity - before.parity == 1,
          "parity mismatch flagged", "%d bytes %02x %02x %02x, parity +%d", got, in[0], in[1],
          in[2], after.parity - before.parity);

    // Same parity both ends: clean.
    setLine(a, 9600, PARENB, 0);
    before = icount(b);
    if (write(a, "Q", 1) != 1)
        die("write");
    got = readFor(b, in, 1, 1.0);
    after = icount(b);
    check(got == 1 && in[0] == 'Q' && after.parity == before.parity, "matching parity clean",
          "%d bytes", got);

    // Baud mismatch: framing error, garbled byte.
    setLine(a, 9600, 0, 0);
    setLine(b, 19200, 0, PARMRK | INPCK);
    before = icount(b);
    if (write(a, "F", 1) != 1)
        die("write");
    got = readFor(b, in, 3, 1.0);
    after = icount(b);
    check(
        got == 3 && in[0] == 0xff && in[1] == 0 && in[2] != 'F' && after.frame - before.frame == 1,
        "baud mismatch gives framing error", "%d bytes, frame +%d", got,
        after.frame - before.frame);
    // 2 % off is still read.
    setLine(b, 9792, 0, PARMRK | INPCK);
    // 9792 is 9600 * 1.02. Over the 10 bits of a character the two ends drift apart by 0.2 of a
    // bit. Errors are still marked here, so a first byte of 'G' also shows that none was flagged.
    if (write(a, "G", 1) != 1)
        die("write");
    got = readFor(b, in, 1, 1.0);
    check(got == 1 && in[0] == 'G', "2 % baud difference tolerated", "%d bytes", got);
    close(a);
    close(b);
}

static void checkHardwareFlow(void) {
    int a = openPort(0), b = openPort(1);
    // Only the sender gets CRTSCTS. The receiver's RTS is moved by hand below, and flow control on
    // that end could move it too.
    setLine(a, 115200, CRTSCTS, 0);
    setLine(b, 115200, 0, 0);
    drainInput(b);
    int rts = TIOCM_RTS;
    ioctl(b, TIOCMBIC, &rts);
    usleep(20000);
    if (write(a, "held", 4) != 4)
        die("write");
    unsigned char in[8];
    // Four bytes need about 0.35 ms at 115200 baud, so nothing within 0.3 s means that they are
    // held, not slow. All four must still be in the sender's queue.
    int got = readFor(b, in, 4, 0.3);
    int queued = 0;
    ioctl(a, TIOCOUTQ, &queued);
    check(got == 0 && queued == 4, "CRTSCTS holds output while CTS low", "%d arrived, %d queued",
          got, queued);
    ioctl(b, TIOCMBIS, &rts);
    got = readFor(b, in, 4, 1.0);
    check(got == 4 && !memcmp(in, "held", 4), "output resumes when CTS high", "%d arrived", got);
    close(a);
    close(b);
}

struct Writer {
    int fd;
    int total;
    int written;
};

// Sends total bytes in chunks of up to 4096 and stops early if a write fails. Each chunk starts
// the pattern at 0, and 4096 is a multiple of 256, so with whole writes byte i of the stream is i
// modulo 256, as checkFlowLossless expects.
static void* writeAll(void* p) {
    struct Writer* w = p;
    static unsigned char out[4096];
    for (int i = 0; i < (int)sizeof out; i++)
        out[i] = (unsigned char)i;
    while (w->written < w->total) {
        int chunk = w->total - w->written < 4096 ? w->total - w->written : 4096;
        int n = write(w->fd, out, chunk);
        if (n <= 0)
            break;
        w->written += n;
    }
    // Drains before the thread ends, so a join also means that the bytes have left the sender.
    ioctl(w->fd, TCSBRK, 1);
    return NULL;
}

// Both ends CRTSCTS, the receiver reads nothing for a while: the sender is held, nothing is lost.
static void checkFlowLossless(unsigned baud) {
    int a = openPort(0), b = openPort(1);
    setLine(a, baud, CRTSCTS, 0);
    setLine(b, baud, CRTSCTS, 0);
    drainInput(b);
    struct serial_icounter_struct before = icount(b);
    struct Writer w = {a, 20000, 0};
    pthread_t th;
    pthread_create(&th, NULL, writeAll, &w);
    // The pause is longer than the data needs on the wire: 20000 bytes take about 1.74 s at 115200
    // baud and 0.2 s at 1000000. Without flow control the whole block would have run into the
    // unread receiver by then.
    usleep(baud >= 1000000 ? 300000 : 2500000);
    static unsigned char in[20000];
    int got = readFor(b, in, sizeof in, 10.0);
    pthread_join(th, NULL);
    struct serial_icounter_struct after = icount(b);
    int ordered = 1;
    for (int i = 0; i < got; i++)
        ordered &= in[i] == (unsigned char)(i % 4096);
    char what[64];
    snprintf(what, sizeof what, "CRTSCTS lossless at %u", baud);
    // The overrun counter must not have moved at all, besides the count and the order being right.
    check(got == 20000 && ordered && after.overrun == before.overrun, what,
          "%d of 20000 in order %d, overrun +%d", got, ordered, after.overrun - before.overrun);
    close(a);
    close(b);
}

// 4 Mbaud, 8N1: 100000 bytes take 250 ms of wire time. CRTSCTS keeps a reader that lags in the
// emulated machine from losing data.
static void checkFastRate(void) {
    int a = openPort(0), b = openPort(1);
    setLine(a, 4000000, CRTSCTS, 0);
    setLine(b, 4000000, CRTSCTS, 0);
    drainInput(b);
    struct Writer w = {a, 100000, 0};
    pthread_t th;
    double t0 = now();
    pthread_create(&th, NULL, writeAll, &w);
    static unsigned char in[100000];
    int got = readFor(b, in, sizeof in, 10.0);
    pthread_join(th, NULL);
    // Taken after the join, so it includes the writer's drain. There is only a lower limit, since
    // a slow reader may stretch the transfer.
    double took = now() - t0;
    check(got == 100000 && took >= 0.25, "4 Mbaud paced", "%d bytes in %.3f s", got, took);
    close(a);
    close(b);
}

struct Toggler {
    int fd;
    int times;
};

// Each pass is one falling and one rising edge, so 2000 passes are seen as 4000 CTS changes at the
// far end. That holds only if RTS is high at the start, since the first clear would otherwise
// change nothing.
static void* toggleRts(void* p) {
    struct Toggler* t = p;
    int rts = TIOCM_RTS;
    for (int i = 0; i < t->times; i++) {
        ioctl(t->fd, TIOCMBIC, &rts);
        ioctl(t->fd, TIOCMBIS, &rts);
    }
    return NULL;
}

// Both ends toggle RTS and send at once: no lock-up, every edge counted on both sides.
static void checkBothEndsAtOnce(void) {
    int a = openPort(0), b = openPort(1);
    // CRTSCTS stays off on both ends, because each drop of RTS would otherwise hold back the other
    // end's output.
    setLine(a, 115200, 0, 0);
    setLine(b, 115200, 0, 0);
    drainInput(a);
    drainInput(b);
    struct serial_icounter_struct a0 = icount(a), b0 = icount(b);
    struct Toggler ta = {a, 2000}, tb = {b, 2000};
    struct Writer wa = {a, 3000, 0}, wb = {b, 3000, 0};
    pthread_t th[4];
    pthread_create(&th[0], NULL, toggleRts, &ta);
    pthread_create(&th[1], NULL, toggleRts, &tb);
    pthread_create(&th[2], NULL, writeAll, &wa);
    pthread_create(&th[3], NULL, writeAll, &wb);
    static unsigned char inA[3000], inB[3000];
    // The two ends are read one after the other, so what arrives at the first port meanwhile has
    // to wait in its input buffer.
    int gotB = readFor(b, inB, sizeof inB, 10.0);
    int gotA = readFor(a, inA, sizeof inA, 10.0);
    for (int i = 0; i < 4; i++)
        pthread_join(th[i], NULL);
    struct serial_icounter_struct a1, b1;
    double end = now() + 5;
    do {
        usleep(10000);
        a1 = icount(a);
        b1 = icount(b);
    } while ((a1.cts - a0.cts < 4000 || b1.cts - b0.cts < 4000) && now() < end);
    check(gotA == 3000 && gotB == 3000 && a1.cts - a0.cts == 4000 && b1.cts - b0.cts == 4000,
          "both ends toggling and sending at once", "bytes %d/%d, cts +%d/+%d of 4000", gotA, gotB,
          a1.cts - a0.cts, b1.cts - b0.cts);
    close(a);
    close(b);
}

static void checkOverrun(void) {
    int a = openPort(0), b = openPort(1);
    setLine(a, 115200, 0, 0);
    setLine(b, 115200, 0, 0);
    drainInput(b);
    struct serial_icounter_struct before = icount(b);
    static unsigned char out[8192];
    memset(out, 'o', sizeof out);
    // 8000 bytes go out with no flow control and nobody reading, and more than 1000 of them must
    // be counted as overruns.
    if (write(a, out, 4000) != 4000 || write(a, out, 4000) != 4000)
        die("write");
    ioctl(a, TCSBRK, 1);  // tcdrain
    usleep(50000);
    struct serial_icounter_struct after = icount(b);
    check(after.overrun - before.overrun > 1000, "unread receiver overruns", "overrun +%d, rx +%d",
          after.overrun - before.overrun, after.rx - before.rx);
    drainInput(b);
    close(a);
    close(b);
}

static void checkRs485(void) {
    int a = openPort(2);
    struct serial_rs485 set = {0}, got = {0};
    set.flags = SER_RS485_ENABLED | SER_RS485_RTS_ON_SEND;
    // The two delays differ, so a driver that mixed them up would fail the comparison below.
    set.delay_rts_before_send = 5;
    set.delay_rts_after_send = 7;
    int r1 = ioctl(a, TIOCSRS485, &set);
    int r2 = ioctl(a, TIOCGRS485, &got);
    check(r1 == 0 && r2 == 0 && (got.flags & SER_RS485_ENABLED) &&
              (got.flags & SER_RS485_RTS_ON_SEND) && got.delay_rts_before_send == 5 &&
              got.delay_rts_after_send == 7,
          "RS-485 settings round trip", "set %d get %d flags 0x%x delays %u/%u", r1, r2, got.flags,
          got.delay_rts_before_send, got.delay_rts_after_send);
    // Zero flags switch the RS-485 mode off again before the port is closed.
    set.flags = 0;
    ioctl(a, TIOCSRS485, &set);
    close(a);
}

// Opens without O_CREAT, so a missing control file ends the run through die() instead of being
// created.
static void writeFile(const char* path, const char* text) {
    int fd = open(path, O_WRONLY);
    if (fd < 0 || write(fd, text, strlen(text)) < 0)
        die(path);
    close(fd);
}

static void checkRecord(void) {
    const char* path = "/sys/kernel/debug/vuart_pair/record";
    int a = openPort(0), b = openPort(1);
    setLine(a, 115200, 0, 0);
    setLine(b, 115200, 0, 0);
    // Cleared only after both ports are open and set, so that line changes made by opening them do
    // not count as the RTS change looked for below.
    writeFile(path, "clear");
    int rts = TIOCM_RTS;
    ioctl(a, TIOCMBIC, &rts);
    if (write(a, "AB", 2) != 2)
        die("write");
    ioctl(a, TCSBRK, 1);  // tcdrain
    unsigned char in[2];
    readFor(b, in, 2, 1.0);
    static char text[1 << 16];
    FILE* f = fopen(path, "r");
    // If the record cannot be opened, the text stays empty and both checks below fail without
    // ending the run. One byte is kept free for the terminator.
    size_t n = f ? fread(text, 1, sizeof text - 1, f) : 0;
    if (f)
        fclose(f);
    text[n] = 0;
    // Searched before the loop, because strtok overwrites the newlines this search relies on.
    int hasRts = strstr(text, " 0 rts 0\n") != NULL;
    unsigned long long txA = 0, rxA = 0, txB = 0;
    for (char* line = strtok(text, "\n"); line; line = strtok(NULL, "\n")) {
        unsigned long long ns;
        unsigned port;
        char what[8];
        unsigned value;
        // A line holds time, port, kind and a hexadecimal value, so 'A' is found as 41. Lines of
        // another form are skipped, and %7s leaves room for the terminator in what.
        if (sscanf(line, "%llu %u %7s %x", &ns, &port, what, &value) != 4)
            continue;
        if (!strcmp(what, "tx") && value == 'A' && port == 0)
            txA = ns;
        if (!strcmp(what, "tx") && value == 'B' && port == 0)
            txB = ns;
        if (!strcmp(what, "rx") && value == 'A' && port == 1)
            rxA = ns;
    }
    // One character at 115200 8N1 is 86.8 us.
    check(txA && rxA && txB && rxA > txA && txB - txA >= 86000 && txB - txA <= 88000,
          "record holds tx/rx with wire times", "tx A %llu, tx B +%llu ns, rx A +%llu ns", txA,
          txB - txA, rxA - txA);
    check(hasRts, "record holds the RTS change", "%s", "");
    close(a);
    close(b);
}

// The int behind p carries the descriptor in and the result of the read out, so the caller passes
// a copy and keeps its own descriptor for closing.
static void* readUntilHangup(void* p) {
    int fd = *(int*)p;
    char c;
    struct termios2 t;
    ioctl(fd, TCGETS2, &t);
    // setLine left VMIN at 0, with which the read would return 0 at once and look like a hang-up.
    // With 1 it blocks until a byte or the hang-up comes.
    t.c_cc[VMIN] = 1;
    ioctl(fd, TCSETS2, &t);
    *(int*)p = (int)read(fd, &c, 1);
    return NULL;
}

static void checkUnplug(void) {
    int fd = openPort(3);
    setLine(fd, 9600, 0, 0);
    int result = fd;
    pthread_t th;
    pthread_create(&th, NULL, readUntilHangup, &result);
    // Lets the thread get into its read, so that the unplug meets a blocked reader.
    usleep(200000);
    double t0 = now();
    writeFile("/sys/kernel/debug/vuart_pair/unplug", "3");
    pthread_join(th, NULL);
    check(result <= 0 && now() - t0 < 2, "unplug hangs up a reader", "read returned %d", result);
    close(fd);
    check(access("/dev/ttyVU3", F_OK) != 0, "unplugged device node gone", "%s", "");
    writeFile("/sys/kernel/debug/vuart_pair/plug", "3");
    usleep(200000);
    // Opened directly and not through openPort, so that a port that fails to come back counts as a
    // failed check instead of ending the run.
    fd = open("/dev/ttyVU3", O_RDWR | O_NOCTTY);
    check(fd >= 0, "plugged back in", "open %d", fd);
    if (fd >= 0)
        close(fd);
}

int main(void) {
    // The checks run one after the other because most of them share ports 0 and 1; each opens its
    // ports and closes them again. Port 3, which checkUnplug takes away and brings back, is used
    // by no other check.
    checkPacing();
    checkModemLines();
    checkEveryChangeWakes();
    checkBreakAndErrors();
    checkHardwareFlow();
    checkOverrun();
    checkFlowLossless(115200);
    checkFlowLossless(1000000);
    checkFastRate();
    checkBothEndsAtOnce();
    checkRs485();
    checkRecord();
    checkUnplug();
    printf("%d failure(s)\n", failures);
    return failures;
}
