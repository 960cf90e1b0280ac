// SPDX-License-Identifier: GPL-2.0
/*
 * vuart_pair - pairs of virtual UARTs on the kernel's serial core, joined
 * like a null-modem cable, for testing serial software against a real tty
 * driver inside a test virtual machine.
 *
 * Ports ttyVU0 .. ttyVU(2*pairs-1); port 2k and 2k+1 form a pair. With
 * loopback=L, L further ports follow, each its own other end, as with a
 * loopback plug: TxD to RxD, RTS to CTS, DTR to DSR and DCD.
 *
 * What is modelled:
 *  - Data: each byte leaves the sender at the sender's line rate (1 start
 *    bit + data bits + parity bit + stop bits at the baud rate set through
 *    termios, custom rates included). One character at a time is "on the
 *    wire"; it reaches the receiver when its last stop bit has been sent.
 *    A per-port hrtimer does the work; at high rates one timer tick moves
 *    every character that is due (ticks are at least VU_MIN_TICK_NS apart),
 *    at low rates there is one tick per character.
 *  - Line format per character: a receiver whose baud rate differs by more
 *    than 3 %, or whose data or stop bits differ, gets a garbled byte with a
 *    framing error; a receiver checking parity gets a parity error when the
 *    sender's parity setting differs.
 *  - Modem lines: RTS drives the peer's CTS, DTR drives the peer's DSR and
 *    DCD. Every edge is counted at the peer (icount) and reported through
 *    the serial core, so TIOCMIWAIT, TIOCGICOUNT, CRTSCTS and CLOCAL behave
 *    as with a hardware UART. get_mctrl reads the peer's lines live.
 *  - Break: a break started at one end reaches the other as one break
 *    character. The transmitter sends nothing while a break is on.
 *  - Receive FIFO: 16 characters. While the tty layer has throttled the
 *    port, characters wait in the FIFO; once it is full, further characters
 *    are lost, counted as overruns and flagged TTY_OVERRUN with the next
 *    character that is passed on.
 *  - RS-485 settings are accepted and reported back (TIOCSRS485/TIOCGRS485);
 *    the RTS direction switching they describe is not modelled.
 *  - A debugfs "logic analyser" record of line changes (as driven, and CTS
 *    as applied at the receiving end) and characters, and
 *    debugfs files to unplug a port (hang-up) and plug it back.
 *
 * What is not modelled: a real UART's transmit FIFO and its interrupt
 * latency, the receive timeout, electrical effects (noise, slew, ground),
 * RS-485 RTS switching, the internal loopback (TIOCM_LOOP), RI, 1.5 stop bits, and the
 * bit-level shape of a garbled character.
 *
 * Locking: each port's state is guarded by its uart_port lock. No code
 * holds two port locks at once: a port's timer collects what it has to
 * send under its own lock, then delivers it under the peer's lock. Line
 * changes from set_mctrl (called with the port lock held) are only counted
 * there and applied at the peer later from the sender's timer.
 */

#include <linux/module.h>
#include <linux/moduleparam.h>
#include <linux/kernel.h>
#include <linux/slab.h>
#include <linux/vmalloc.h>
#include <linux/hrtimer.h>
#include <linux/ktime.h>
#include <linux/debugfs.h>
#include <linux/uaccess.h>
#include <linux/serial_core.h>
#include <linux/serial.h>
#include <linux/tty.h>
#include <linux/tty_flip.h>

#define VU_DRIVER_NAME "vuart_pair"
#define VU_DEV_NAME "ttyVU"
#define VU_MAX_PAIRS 16
#define VU_MIN_BAUD 50
#define VU_MAX_BAUD 4000000
#define VU_FIFO_SIZE 16
#define VU_MIN_TICK_NS (1000 * 1000ULL)
#define VU_BATCH 256
#define VU_RECORD_SIZE (64 * 1024) /* power of two */

/* Receive status bits, in the manner of a 16550's line status register. */
#define VU_ST_DR 0x01 /* data ready: every character */
#define VU_ST_OE 0x02 /* overrun */
#define VU_ST_PE 0x04 /* parity error */
#define VU_ST_FE 0x08 /* framing error */
#define VU_ST_BI 0x10 /* break */

static unsigned int pairs = 2;
module_param(pairs, uint, 0444);
MODULE_PARM_DESC(pairs, "number of null-modem port pairs (1-16, default 2)");

static unsigned int loopback;
module_param(loopback, uint, 0444);
MODULE_PARM_DESC(loopback,
		 "number of further ports, each with a loopback plug (0-16, default 0)");

enum vu_parity { VU_PAR_NONE, VU_PAR_ODD, VU_PAR_EVEN, VU_PAR_MARK, VU_PAR_SPACE };

/* The line format of one end, as set by termios. */
struct vu_format {
	unsigned int baud;
	u8 data_bits;
	u8 stop_bits;
	u8 parity;
	u64 char_ns; /* time of one whole character on the wire */
};

/* A character that has left the sender, on its way to the receiver. */
struct vu_sent {
	u8 ch;
	u8 is_break;
	struct vu_format fmt;
};

struct vu_fifo_entry {
	u8 ch;
	u8 status;
};

struct vu_port {
	struct uart_port port;
	struct vu_port *peer;
	struct hrtimer timer; /* soft timer: transmit, line changes, FIFO */
	bool present;	      /* registered with the serial core */
	bool frozen;	      /* timer held off while the peer is re-registered */
	bool started;	      /* open: between startup and shutdown */
	bool throttled;	      /* set by the throttle op */
	bool ms_enabled;      /* enable_ms called since startup */
	struct vu_format fmt;

	/* Transmitter. */
	bool tx_idle;	     /* nothing was ready at the last look */
	bool wire_busy;	     /* a character is being shifted out */
	u8 wire_ch;
	u64 wire_start_ns;
	u64 wire_end_ns;
	u64 line_free_ns; /* end of the last character sent */
	bool break_on;

	/* Output lines, and edges not yet applied at the peer. */
	unsigned int out_lines; /* TIOCM_RTS | TIOCM_DTR */
	unsigned int rts_edges;
	unsigned int dtr_edges;
	unsigned int breaks;

	/* Input lines as applied here (the peer's RTS and DTR). */
	bool cts_in;
	bool dsr_in;

	/* Receiver. */
	struct vu_fifo_entry fifo[VU_FIFO_SIZE];
	unsigned int fifo_head;
	unsigned int fifo_count;
	bool overrun_pending;

	/* Used only by this port's timer callback, which never runs twice at once. */
	struct vu_sent batch[VU_BATCH];
};

static struct vu_port *vu_ports;
static unsigned int vu_nr_ports;
static struct dentry *vu_debugfs;
static DEFINE_MUTEX(vu_plug_mutex);

/* ---------------------------------------------------------------------- */
/* Logic analyser record                                                  */
/* ---------------------------------------------------------------------- */

enum vu_event {
	VU_EV_RTS,
	VU_EV_DTR,
	VU_EV_BREAK,
	VU_EV_TX,
	VU_EV_RX,
	VU_EV_LOST,
	VU_EV_CTS,
};

struct vu_record_entry {
	u64 ns;
	u16 port;
	u8 event;
	u8 value;
	u8 status; /* VU_ST_* for rx */
};

static struct vu_record_entry *vu_record;
static unsigned int vu_record_head; /* next slot to write */
static unsigned int vu_record_count;
static u64 vu_record_dropped;
static DEFINE_SPINLOCK(vu_record_lock); /* innermost lock */

static void vu_record_add(u64 ns, unsigned int port, enum vu_event event, u8 value, u8 status)
{
	struct vu_record_entry *e;
	unsigned long flags;

	spin_lock_irqsave(&vu_record_lock, flags);
	e = &vu_record[vu_record_head];
	e->ns = ns;
	e->port = port;
	e->event = event;
	e->value = value;
	e->status = status;
	vu_record_head = (vu_record_head + 1) & (VU_RECORD_SIZE - 1);
	if (vu_record_count < VU_RECORD_SIZE)
		vu_record_count++;
	else
		vu_record_dropped++; /* the oldest entry was overwritten */
	spin_unlock_irqrestore(&vu_record_lock, flags);
}

/* ---------------------------------------------------------------------- */
/* Helpers                                                                */
/* ---------------------------------------------------------------------- */

static struct vu_port *to_vu(struct uart_port *port)
{
	return container_of(port, struct vu_port, port);
}

static unsigned int vu_index(struct vu_port *vp)
{
	return vp - vu_ports;
}

/* Runs the port's timer at @when_ns unless it is already due earlier. */
static void vu_kick(struct vu_port *vp, u64 when_ns)
{
	if (READ_ONCE(vp->frozen))
		return;
	if (hrtimer_is_queued(&vp->timer) &&
	    ktime_to_ns(hrtimer_get_expires(&vp->timer)) <= when_ns)
		return;
	hrtimer_start(&vp->timer, ns_to_ktime(when_ns), HRTIMER_MODE_ABS_SOFT);
}

static u8 vu_data_mask(const struct vu_format *fmt)
{
	return (1u << fmt->data_bits) - 1;
}

/* Whether a receiver set to @rx decodes a character sent with @tx. */
static bool vu_frame_matches(const struct vu_format *tx, const struct vu_format *rx)
{
	u64 diff = tx->baud > rx->baud ? tx->baud - rx->baud : rx->baud - tx->baud;

	if (diff * 100 > (u64)tx->baud * 3)
		return false;
	return tx->data_bits == rx->data_bits && tx->stop_bits == rx->stop_bits;
}

/* ---------------------------------------------------------------------- */
/* Receiver (called with the receiving port's lock held)                  */
/* ---------------------------------------------------------------------- */

static bool vu_rx_held(struct vu_port *rp)
{
	struct tty_struct *tty = rp->port.state->port.tty;

	return rp->throttled || (tty && tty_throttled(tty));
}

/* Hands one character to the tty layer, as a UART's interrupt handler does. */
static void vu_rx_to_tty(struct vu_port *rp, u8 ch, unsigned int status)
{
	struct uart_port *port = &rp->port;
	unsigned int flag = TTY_NORMAL;

	port->icount.rx++;
	if (rp->overrun_pending) {
		status |= VU_ST_OE;
		rp->overrun_pending = false;
	}
	if (unlikely(status & (VU_ST_BI | VU_ST_PE | VU_ST_FE | VU_ST_OE))) {
		if (status & VU_ST_BI) {
			status &= ~(VU_ST_FE | VU_ST_PE);
			port->icount.brk++;
			if (uart_handle_break(port))
				return;
		} else if (status & VU_ST_PE) {
			port->icount.parity++;
		} else if (status & VU_ST_FE) {
			port->icount.frame++;
		}
		/* icount.overrun is counted when the character is lost. */
		status &= port->read_status_mask;
		if (status & VU_ST_BI)
			flag = TTY_BREAK;
		else if (status & VU_ST_PE)
			flag = TTY_PARITY;
		else if (status & VU_ST_FE)
			flag = TTY_FRAME;
	}
	if (uart_handle_sysrq_char(port, ch))
		return;
	uart_insert_char(port, status, VU_ST_OE, ch, flag);
}

/* Passes characters waiting in the FIFO on while the tty takes them. */
static bool vu_rx_drain(struct vu_port *rp)
{
	bool pushed = false;

	while (rp->fifo_count && !vu_rx_held(rp)) {
		struct vu_fifo_entry *e = &rp->fifo[rp->fifo_head];

		vu_rx_to_tty(rp, e->ch, e->status);
		rp->fifo_head = (rp->fifo_head + 1) % VU_FIFO_SIZE;
		rp->fifo_count--;
		pushed = true;
	}
	return pushed;
}

/* A character arrives at the receiver. Returns whether the tty got data. */
static bool vu_rx_arrive(struct vu_port *rp, u8 ch, unsigned int status, u64 now)
{
	bool pushed = false;

	if (!rp->present || !rp->started)
		return false; /* nobody listening: the character is gone */

	pushed = vu_rx_drain(rp);
	if (rp->fifo_count == 0 && !vu_rx_held(rp)) {
		vu_rx_to_tty(rp, ch, status);
		vu_record_add(now, vu_index(rp), VU_EV_RX, ch, status);
		return true;
	}
	if (rp->fifo_count < VU_FIFO_SIZE) {
		unsigned int tail = (rp->fifo_head + rp->fifo_count) % VU_FIFO_SIZE;

		rp->fifo[tail].ch = ch;
		rp->fifo[tail].status = status;
		rp->fifo_count++;
		vu_record_add(now, vu_index(rp), VU_EV_RX, ch, status);
		/* Look again shortly whether the tty has been unthrottled. */
		vu_kick(rp, now + VU_MIN_TICK_NS);
		return pushed;
	}
	rp->port.icount.overrun++;
	rp->overrun_pending = true;
	vu_record_add(now, vu_index(rp), VU_EV_LOST, ch, status | VU_ST_OE);
	return pushed;
}

/* ---------------------------------------------------------------------- */
/* Transmitter and line changes (timer context)                           */
/* ---------------------------------------------------------------------- */

/*
 * Whether the peer's tty layer has throttled it while the peer uses CTS/RTS
 * flow control, i.e. its RTS is about to fall.
 */
static bool vu_peer_throttled(struct vu_port *vp)
{
	struct vu_port *rp = vp->peer;
	struct tty_struct *tty;
	bool throttled;

	if (!READ_ONCE(rp->present) || !READ_ONCE(rp->started) || !uart_cts_enabled(&rp->port))
		return false;
	tty = tty_port_tty_get(&rp->port.state->port);
	throttled = tty && tty_throttled(tty);
	tty_kref_put(tty);
	return throttled;
}

/*
 * Whether CTS flow control holds the sender: the peer's RTS is low, or is
 * about to fall because the peer has been throttled. The latter makes a
 * pair that both use CRTSCTS behave like UARTs with automatic flow control,
 * which stop within a character, even though this model moves characters
 * in bursts of a timer tick.
 */
static bool vu_cts_held(struct vu_port *vp)
{
	if (!uart_cts_enabled(&vp->port))
		return false;
	return !(READ_ONCE(vp->peer->out_lines) & TIOCM_RTS) || vu_peer_throttled(vp);
}

/*
 * Moves the characters whose time has come off the sender's circular
 * buffer into vp->batch, at most @limit. Returns how many; *next_ns is set
 * to when the character still on the wire ends (0 if none); *cts_wait is
 * set when output waits for a throttled peer whose RTS is still high.
 */
static unsigned int vu_tx_collect(struct vu_port *vp, u64 now, unsigned int limit, u64 *next_ns,
				  bool *cts_wait)
{
	struct uart_port *port = &vp->port;
	unsigned int n = 0;
	unsigned long flags;

	*next_ns = 0;
	*cts_wait = false;
	spin_lock_irqsave(&port->lock, flags);
	while (n < limit) {
		struct circ_buf *xmit;
		u64 start;
		u8 ch;

		if (vp->wire_busy) {
			if (vp->wire_end_ns > now) {
				*next_ns = vp->wire_end_ns;
				break;
			}
			vp->batch[n].ch = vp->wire_ch;
			vp->batch[n].is_break = 0;
			vp->batch[n].fmt = vp->fmt;
			n++;
			vp->wire_busy = false;
			vp->line_free_ns = vp->wire_end_ns;
			continue;
		}
		if (!vp->present || !vp->started || vp->break_on) {
			vp->tx_idle = true;
			break;
		}
		xmit = &port->state->xmit;
		if (port->x_char) {
			ch = port->x_char;
			port->x_char = 0;
			port->icount.tx++;
		} else if (uart_circ_empty(xmit) || uart_tx_stopped(port)) {
			vp->tx_idle = true;
			break;
		} else if (vu_cts_held(vp)) {
			vp->tx_idle = true;
			/* RTS still high: the peer is throttled but has not dropped it yet. */
			*cts_wait = READ_ONCE(vp->peer->out_lines) & TIOCM_RTS;
			break;
		} else {
			ch = xmit->buf[xmit->tail];
			uart_xmit_advance(port, 1);
		}
		/* Back to back after the previous character, or now after a pause. */
		start = vp->line_free_ns;
		if (vp->tx_idle && start < now)
			start = now;
		vp->tx_idle = false;
		vp->wire_busy = true;
		vp->wire_ch = ch & vu_data_mask(&vp->fmt);
		vp->wire_start_ns = start;
		vp->wire_end_ns = start + vp->fmt.char_ns;
		vu_record_add(start, vu_index(vp), VU_EV_TX, vp->wire_ch, 0);
	}
	if (vp->present && vp->started &&
	    uart_circ_chars_pending(&port->state->xmit) < WAKEUP_CHARS)
		uart_write_wakeup(port);
	spin_unlock_irqrestore(&port->lock, flags);
	return n;
}

/* Delivers vp->batch[0..n) at the peer. */
static void vu_tx_deliver(struct vu_port *vp, unsigned int n, u64 now)
{
	struct vu_port *rp = vp->peer;
	bool pushed = false;
	unsigned long flags;
	unsigned int i;

	spin_lock_irqsave(&rp->port.lock, flags);
	for (i = 0; i < n; i++) {
		const struct vu_sent *s = &vp->batch[i];
		unsigned int status = VU_ST_DR;
		u8 ch = s->ch & vu_data_mask(&rp->fmt);

		if (s->is_break) {
			status |= VU_ST_BI;
			ch = 0;
		} else if (!vu_frame_matches(&s->fmt, &rp->fmt)) {
			status |= VU_ST_FE;
			ch = ~s->ch & vu_data_mask(&rp->fmt);
		} else if (rp->fmt.parity != VU_PAR_NONE && s->fmt.parity != rp->fmt.parity) {
			status |= VU_ST_PE;
		}
		pushed |= vu_rx_arrive(rp, ch, status, now);
	}
	spin_unlock_irqrestore(&rp->port.lock, flags);
	if (pushed)
		tty_flip_buffer_push(&rp->port.state->port);
}

/*
 * Applies this port's pending RTS/DTR edges and breaks at the peer, one
 * serial-core notification per edge, so each edge is counted.
 */
static void vu_lines_apply(struct vu_port *vp, u64 now)
{
	struct vu_port *rp = vp->peer;
	unsigned int rts_edges, dtr_edges, breaks, i;
	bool pushed = false;
	unsigned long flags;

	spin_lock_irqsave(&vp->port.lock, flags);
	rts_edges = vp->rts_edges;
	dtr_edges = vp->dtr_edges;
	breaks = vp->breaks;
	vp->rts_edges = vp->dtr_edges = vp->breaks = 0;
	spin_unlock_irqrestore(&vp->port.lock, flags);

	if (!rts_edges && !dtr_edges && !breaks)
		return;

	spin_lock_irqsave(&rp->port.lock, flags);
	for (i = 0; i < rts_edges; i++) {
		rp->cts_in = !rp->cts_in;
		vu_record_add(now, vu_index(rp), VU_EV_CTS, rp->cts_in, 0);
		if (rp->present && rp->started)
			uart_handle_cts_change(&rp->port, rp->cts_in);
	}
	for (i = 0; i < dtr_edges; i++) {
		rp->dsr_in = !rp->dsr_in;
		if (rp->present && rp->started) {
			rp->port.icount.dsr++;
			uart_handle_dcd_change(&rp->port, rp->dsr_in);
		}
	}
	for (i = 0; i < breaks; i++)
		pushed |= vu_rx_arrive(rp, 0, VU_ST_DR | VU_ST_BI, now);
	if (rp->present && rp->started && (rts_edges || dtr_edges))
		wake_up_interruptible(&rp->port.state->port.delta_msr_wait);
	spin_unlock_irqrestore(&rp->port.lock, flags);
	if (pushed)
		tty_flip_buffer_push(&rp->port.state->port);
}

static enum hrtimer_restart vu_timer_fn(struct hrtimer *timer)
{
	struct vu_port *vp = container_of(timer, struct vu_port, timer);
	u64 now = ktime_get_ns();
	u64 next = 0, wire_end;
	unsigned long flags;
	unsigned int n, limit;
	bool pushed = false, cts_wait;

	vu_lines_apply(vp, now);

	/*
	 * Under CTS flow control, deliver in rounds the receive FIFO can
	 * absorb, so a throttled receiver is noticed between rounds.
	 */
	limit = uart_cts_enabled(&vp->port) ? VU_FIFO_SIZE / 2 : VU_BATCH;
	do {
		n = vu_tx_collect(vp, now, limit, &wire_end, &cts_wait);
		if (n)
			vu_tx_deliver(vp, n, now);
	} while (n == limit);
	if (wire_end)
		next = wire_end;
	/* Look again for a throttled peer whose RTS has not fallen (yet). */
	if (cts_wait && !next)
		next = now + VU_MIN_TICK_NS;

	/* Receive side: pass on what waited in the FIFO once unthrottled. */
	spin_lock_irqsave(&vp->port.lock, flags);
	if (vp->present && vp->started) {
		pushed = vu_rx_drain(vp);
		if (vp->fifo_count && (!next || next > now + VU_MIN_TICK_NS))
			next = now + VU_MIN_TICK_NS;
	}
	spin_unlock_irqrestore(&vp->port.lock, flags);
	if (pushed)
		tty_flip_buffer_push(&vp->port.state->port);

	if (next) {
		if (next < now + VU_MIN_TICK_NS)
			next = now + VU_MIN_TICK_NS;
		vu_kick(vp, next);
	}
	return HRTIMER_NORESTART;
}

/* ---------------------------------------------------------------------- */
/* uart_ops                                                               */
/* ---------------------------------------------------------------------- */

static unsigned int vu_tx_empty(struct uart_port *port)
{
	struct vu_port *vp = to_vu(port);
	unsigned long flags;
	bool empty;

	spin_lock_irqsave(&port->lock, flags);
	empty = !vp->wire_busy &&
		(!vp->started || (uart_circ_empty(&port->state->xmit) && !port->x_char));
	spin_unlock_irqrestore(&port->lock, flags);
	return empty ? TIOCSER_TEMT : 0;
}

/* Port lock held: only note the edges; the timer applies them at the peer. */
static void vu_set_mctrl(struct uart_port *port, unsigned int mctrl)
{
	struct vu_port *vp = to_vu(port);
	unsigned int lines = mctrl & (TIOCM_RTS | TIOCM_DTR);
	unsigned int changed = lines ^ vp->out_lines;
	u64 now;

	if (!changed)
		return;
	now = ktime_get_ns();
	WRITE_ONCE(vp->out_lines, lines);
	if (changed & TIOCM_RTS) {
		vp->rts_edges++;
		vu_record_add(now, vu_index(vp), VU_EV_RTS, !!(lines & TIOCM_RTS), 0);
	}
	if (changed & TIOCM_DTR) {
		vp->dtr_edges++;
		vu_record_add(now, vu_index(vp), VU_EV_DTR, !!(lines & TIOCM_DTR), 0);
	}
	vu_kick(vp, now);
}

/* The inputs are the peer's outputs, read as they are on the wire now. */
static unsigned int vu_get_mctrl(struct uart_port *port)
{
	unsigned int peer = READ_ONCE(to_vu(port)->peer->out_lines);
	unsigned int mctrl = 0;

	if (peer & TIOCM_RTS)
		mctrl |= TIOCM_CTS;
	if (peer & TIOCM_DTR)
		mctrl |= TIOCM_DSR | TIOCM_CAR;
	return mctrl;
}

/* The timer checks uart_tx_stopped() before each character. */
static void vu_stop_tx(struct uart_port *port)
{
}

static void vu_start_tx(struct uart_port *port)
{
	vu_kick(to_vu(port), ktime_get_ns());
}

static void vu_throttle(struct uart_port *port)
{
	unsigned long flags;

	spin_lock_irqsave(&port->lock, flags);
	to_vu(port)->throttled = true;
	spin_unlock_irqrestore(&port->lock, flags);
}

static void vu_unthrottle(struct uart_port *port)
{
	unsigned long flags;

	spin_lock_irqsave(&port->lock, flags);
	to_vu(port)->throttled = false;
	vu_kick(to_vu(port), ktime_get_ns());
	spin_unlock_irqrestore(&port->lock, flags);
}

static void vu_stop_rx(struct uart_port *port)
{
}

/* Modem-status changes are reported for as long as the port is open. */
static void vu_enable_ms(struct uart_port *port)
{
	to_vu(port)->ms_enabled = true;
}

static void vu_break_ctl(struct uart_port *port, int ctl)
{
	struct vu_port *vp = to_vu(port);
	unsigned long flags;
	u64 now = ktime_get_ns();

	spin_lock_irqsave(&port->lock, flags);
	if (!!ctl != vp->break_on) {
		vp->break_on = !!ctl;
		vu_record_add(now, vu_index(vp), VU_EV_BREAK, vp->break_on, 0);
		if (vp->break_on)
			vp->breaks++;
		else
			vp->tx_idle = true; /* resume after the break, not back to back */
		vu_kick(vp, now);
	}
	spin_unlock_irqrestore(&port->lock, flags);
}

static int vu_startup(struct uart_port *port)
{
	struct vu_port *vp = to_vu(port);
	unsigned long flags;

	/*
	 * Line changes the peer made before this open, but whose application
	 * here is still pending, took place while the port was closed: take
	 * their levels without counting them.
	 */
	if (READ_ONCE(vp->peer->present))
		vu_lines_apply(vp->peer, ktime_get_ns());

	spin_lock_irqsave(&port->lock, flags);
	vp->started = true;
	vp->throttled = false;
	vp->fifo_head = vp->fifo_count = 0;
	vp->overrun_pending = false;
	vp->tx_idle = true;
	spin_unlock_irqrestore(&port->lock, flags);
	return 0;
}

static void vu_shutdown(struct uart_port *port)
{
	struct vu_port *vp = to_vu(port);
	unsigned long flags;
	u64 now = ktime_get_ns();

	spin_lock_irqsave(&port->lock, flags);
	vp->started = false;
	vp->ms_enabled = false;
	vp->wire_busy = false;
	vp->fifo_count = 0;
	if (vp->break_on) {
		vp->break_on = false;
		vu_record_add(now, vu_index(vp), VU_EV_BREAK, 0, 0);
	}
	spin_unlock_irqrestore(&port->lock, flags);
}

static void vu_flush_buffer(struct uart_port *port)
{
}

static void vu_set_termios(struct uart_port *port, struct ktermios *termios,
			   const struct ktermios *old)
{
	struct vu_port *vp = to_vu(port);
	struct vu_format fmt;
	unsigned int frame_bits;
	unsigned long flags;

	switch (termios->c_cflag & CSIZE) {
	case CS5:
		fmt.data_bits = 5;
		break;
	case CS6:
		fmt.data_bits = 6;
		break;
	case CS7:
		fmt.data_bits = 7;
		break;
	default:
		fmt.data_bits = 8;
		break;
	}
	fmt.stop_bits = (termios->c_cflag & CSTOPB) ? 2 : 1;
	if (!(termios->c_cflag & PARENB))
		fmt.parity = VU_PAR_NONE;
	else if (termios->c_cflag & CMSPAR)
		fmt.parity = (termios->c_cflag & PARODD) ? VU_PAR_MARK : VU_PAR_SPACE;
	else
		fmt.parity = (termios->c_cflag & PARODD) ? VU_PAR_ODD : VU_PAR_EVEN;
	termios->c_cflag &= ~ADDRB;

	fmt.baud = uart_get_baud_rate(port, termios, old, VU_MIN_BAUD, VU_MAX_BAUD);
	frame_bits = 1 + fmt.data_bits + (fmt.parity != VU_PAR_NONE) + fmt.stop_bits;
	fmt.char_ns = div_u64((u64)frame_bits * NSEC_PER_SEC + fmt.baud - 1, fmt.baud);

	spin_lock_irqsave(&port->lock, flags);
	uart_update_timeout(port, termios->c_cflag, fmt.baud);

	/* Which receive conditions reach the tty layer, as a 16550 driver does. */
	port->read_status_mask = VU_ST_OE | VU_ST_DR;
	if (termios->c_iflag & INPCK)
		port->read_status_mask |= VU_ST_FE | VU_ST_PE;
	if (termios->c_iflag & (IGNBRK | BRKINT | PARMRK))
		port->read_status_mask |= VU_ST_BI;

	port->ignore_status_mask = 0;
	if (termios->c_iflag & IGNPAR)
		port->ignore_status_mask |= VU_ST_PE | VU_ST_FE;
	if (termios->c_iflag & IGNBRK) {
		port->ignore_status_mask |= VU_ST_BI;
		if (termios->c_iflag & IGNPAR)
			port->ignore_status_mask |= VU_ST_OE;
	}
	if (!(termios->c_cflag & CREAD))
		port->ignore_status_mask |= VU_ST_DR;

	vp->fmt = fmt;
	spin_unlock_irqrestore(&port->lock, flags);
}

static const char *vu_type(struct uart_port *port)
{
	return "vuart_pair";
}

static void vu_release_port(struct uart_port *port)
{
}

static int vu_request_port(struct uart_port *port)
{
	return 0;
}

static void vu_config_port(struct uart_port *port, int flags)
{
}

static int vu_verify_port(struct uart_port *port, struct serial_struct *ser)
{
	return 0;
}

/* Accepted and kept (the serial core stores the settings); not modelled. */
static int vu_rs485_config(struct uart_port *port, struct ktermios *termios,
			   struct serial_rs485 *rs485)
{
	return 0;
}

static const struct serial_rs485 vu_rs485_supported = {
	.flags = SER_RS485_ENABLED | SER_RS485_RTS_ON_SEND | SER_RS485_RTS_AFTER_SEND |
		 SER_RS485_RX_DURING_TX,
	.delay_rts_before_send = 1,
	.delay_rts_after_send = 1,
};

static const struct uart_ops vu_ops = {
	.tx_empty = vu_tx_empty,
	.set_mctrl = vu_set_mctrl,
	.get_mctrl = vu_get_mctrl,
	.stop_tx = vu_stop_tx,
	.start_tx = vu_start_tx,
	.throttle = vu_throttle,
	.unthrottle = vu_unthrottle,
	.stop_rx = vu_stop_rx,
	.enable_ms = vu_enable_ms,
	.break_ctl = vu_break_ctl,
	.startup = vu_startup,
	.shutdown = vu_shutdown,
	.flush_buffer = vu_flush_buffer,
	.set_termios = vu_set_termios,
	.type = vu_type,
	.release_port = vu_release_port,
	.request_port = vu_request_port,
	.config_port = vu_config_port,
	.verify_port = vu_verify_port,
};

static struct uart_driver vu_driver = {
	.owner = THIS_MODULE,
	.driver_name = VU_DRIVER_NAME,
	.dev_name = VU_DEV_NAME,
	.major = 0, /* dynamic */
	.minor = 0,
};

/* ---------------------------------------------------------------------- */
/* Plugging ports in and out                                              */
/* ---------------------------------------------------------------------- */

static void vu_port_prepare(struct vu_port *vp, unsigned int line)
{
	struct uart_port *port = &vp->port;

	memset(port, 0, sizeof(*port));
	port->line = line;
	port->ops = &vu_ops;
	port->type = PORT_16550A; /* anything but PORT_UNKNOWN, so it opens */
	port->iotype = UPIO_MEM;
	port->uartclk = VU_MAX_BAUD * 16;
	port->fifosize = VU_FIFO_SIZE;
	port->flags = UPF_FIXED_TYPE | UPF_FIXED_PORT;
	port->rs485_config = vu_rs485_config;
	port->rs485_supported = vu_rs485_supported;
	spin_lock_init(&port->lock);
}

/* Lowers this port's output lines at the peer, as a pulled plug does. */
static void vu_lines_drop(struct vu_port *vp)
{
	unsigned long flags;
	u64 now = ktime_get_ns();

	spin_lock_irqsave(&vp->port.lock, flags);
	vu_set_mctrl(&vp->port, 0);
	spin_unlock_irqrestore(&vp->port.lock, flags);
	vu_lines_apply(vp, now);
}

static void vu_unplug(struct vu_port *vp)
{
	unsigned long flags;

	if (!vp->present)
		return;
	uart_remove_one_port(&vu_driver, &vp->port); /* hangs up an open tty */
	spin_lock_irqsave(&vp->port.lock, flags);
	vp->present = false;
	vp->started = false;
	spin_unlock_irqrestore(&vp->port.lock, flags);
	vu_lines_drop(vp);
	/* After this no timer looks at the port until it is plugged in again. */
	hrtimer_cancel(&vp->timer);
	if (vp->peer != vp) { /* a looped port has no other end to wake */
		hrtimer_cancel(&vp->peer->timer);
		vu_kick(vp->peer, ktime_get_ns());
	}
}

static int vu_plug(struct vu_port *vp)
{
	unsigned int line = vu_index(vp);
	int ret;

	if (vp->present)
		return 0;
	/*
	 * uart_add_one_port() initialises the port lock again, so neither
	 * this port's nor the peer's timer may run meanwhile.
	 */
	WRITE_ONCE(vp->peer->frozen, true);
	hrtimer_cancel(&vp->peer->timer);
	hrtimer_cancel(&vp->timer);
	vu_port_prepare(vp, line);
	vp->wire_busy = false;
	vp->out_lines = 0;
	vp->rts_edges = vp->dtr_edges = vp->breaks = 0;
	vp->cts_in = !!(READ_ONCE(vp->peer->out_lines) & TIOCM_RTS);
	vp->dsr_in = !!(READ_ONCE(vp->peer->out_lines) & TIOCM_DTR);
	ret = uart_add_one_port(&vu_driver, &vp->port);
	if (!ret)
		vp->present = true;
	WRITE_ONCE(vp->peer->frozen, false);
	vu_kick(vp->peer, ktime_get_ns());
	return ret;
}

static ssize_t vu_port_write(const char __user *ubuf, size_t len, bool plug)
{
	unsigned int line;
	int ret;

	ret = kstrtouint_from_user(ubuf, len, 0, &line);
	if (ret)
		return ret;
	if (line >= vu_nr_ports)
		return -EINVAL;
	mutex_lock(&vu_plug_mutex);
	if (plug)
		ret = vu_plug(&vu_ports[line]);
	else
		vu_unplug(&vu_ports[line]);
	mutex_unlock(&vu_plug_mutex);
	return ret ? ret : len;
}

static ssize_t vu_unplug_write(struct file *f, const char __user *ubuf, size_t len, loff_t *off)
{
	return vu_port_write(ubuf, len, false);
}

static ssize_t vu_plug_write(struct file *f, const char __user *ubuf, size_t len, loff_t *off)
{
	return vu_port_write(ubuf, len, true);
}

static const struct file_operations vu_unplug_fops = {
	.owner = THIS_MODULE,
	.write = vu_unplug_write,
};

static const struct file_operations vu_plug_fops = {
	.owner = THIS_MODULE,
	.write = vu_plug_write,
};

/* ---------------------------------------------------------------------- */
/* debugfs record file: a text snapshot taken at open                     */
/* ---------------------------------------------------------------------- */

struct vu_text {
	size_t len;
	char buf[];
};

#define VU_LINE_MAX 64

static size_t vu_format_entry(char *p, const struct vu_record_entry *e)
{
	static const char *const names[] = {
		[VU_EV_RTS] = "rts", [VU_EV_DTR] = "dtr", [VU_EV_BREAK] = "break",
		[VU_EV_TX] = "tx",   [VU_EV_RX] = "rx",   [VU_EV_LOST] = "lost",
		[VU_EV_CTS] = "cts",
	};
	size_t n;

	if (e->event == VU_EV_RTS || e->event == VU_EV_DTR || e->event == VU_EV_BREAK ||
	    e->event == VU_EV_CTS)
		return scnprintf(p, VU_LINE_MAX, "%llu %u %s %u\n", e->ns, e->port,
				 names[e->event], e->value);
	n = scnprintf(p, VU_LINE_MAX, "%llu %u %s 0x%02x", e->ns, e->port, names[e->event],
		      e->value);
	if (e->status & VU_ST_BI)
		n += scnprintf(p + n, VU_LINE_MAX - n, " break");
	if (e->status & VU_ST_FE)
		n += scnprintf(p + n, VU_LINE_MAX - n, " frame");
	if (e->status & VU_ST_PE)
		n += scnprintf(p + n, VU_LINE_MAX - n, " parity");
	if (e->status & VU_ST_OE)
		n += scnprintf(p + n, VU_LINE_MAX - n, " overrun");
	n += scnprintf(p + n, VU_LINE_MAX - n, "\n");
	return n;
}

static int vu_record_open(struct inode *inode, struct file *file)
{
	struct vu_record_entry *copy;
	struct vu_text *text;
	unsigned int count, first, i;
	u64 dropped;
	unsigned long flags;

	if (!(file->f_mode & FMODE_READ))
		return 0;
	copy = vmalloc(array_size(VU_RECORD_SIZE, sizeof(*copy)));
	text = vmalloc(sizeof(*text) + (size_t)(VU_RECORD_SIZE + 1) * VU_LINE_MAX);
	if (!copy || !text) {
		vfree(copy);
		vfree(text);
		return -ENOMEM;
	}
	spin_lock_irqsave(&vu_record_lock, flags);
	count = vu_record_count;
	dropped = vu_record_dropped;
	first = (vu_record_head - count) & (VU_RECORD_SIZE - 1);
	for (i = 0; i < count; i++)
		copy[i] = vu_record[(first + i) & (VU_RECORD_SIZE - 1)];
	spin_unlock_irqrestore(&vu_record_lock, flags);

	text->len = scnprintf(text->buf, VU_LINE_MAX, "# dropped %llu\n", dropped);
	for (i = 0; i < count; i++)
		text->len += vu_format_entry(text->buf + text->len, &copy[i]);
	vfree(copy);
	file->private_data = text;
	return 0;
}

static ssize_t vu_record_read(struct file *file, char __user *ubuf, size_t len, loff_t *off)
{
	struct vu_text *text = file->private_data;

	if (!text)
		return -EINVAL;
	return simple_read_from_buffer(ubuf, len, off, text->buf, text->len);
}

/* Writing anything clears the record. */
static ssize_t vu_record_write(struct file *file, const char __user *ubuf, size_t len,
			       loff_t *off)
{
	unsigned long flags;

	spin_lock_irqsave(&vu_record_lock, flags);
	vu_record_head = 0;
	vu_record_count = 0;
	vu_record_dropped = 0;
	spin_unlock_irqrestore(&vu_record_lock, flags);
	return len;
}

static int vu_record_release(struct inode *inode, struct file *file)
{
	vfree(file->private_data);
	return 0;
}

static const struct file_operations vu_record_fops = {
	.owner = THIS_MODULE,
	.open = vu_record_open,
	.read = vu_record_read,
	.write = vu_record_write,
	.release = vu_record_release,
	.llseek = default_llseek,
};

/* ---------------------------------------------------------------------- */
/* Module                                                                 */
/* ---------------------------------------------------------------------- */

static void vu_remove_all(void)
{
	unsigned int i;

	debugfs_remove_recursive(vu_debugfs);
	mutex_lock(&vu_plug_mutex);
	for (i = 0; i < vu_nr_ports; i++)
		vu_unplug(&vu_ports[i]);
	mutex_unlock(&vu_plug_mutex);
	for (i = 0; i < vu_nr_ports; i++)
		hrtimer_cancel(&vu_ports[i].timer);
}

static int __init vu_init(void)
{
	unsigned int i;
	int ret;

	if (pairs < 1 || pairs > VU_MAX_PAIRS || loopback > VU_MAX_PAIRS)
		return -EINVAL;
	vu_nr_ports = 2 * pairs + loopback;

	vu_record = vzalloc(array_size(VU_RECORD_SIZE, sizeof(*vu_record)));
	vu_ports = vzalloc(array_size(vu_nr_ports, sizeof(*vu_ports)));
	if (!vu_record || !vu_ports) {
		ret = -ENOMEM;
		goto err_free;
	}
	for (i = 0; i < vu_nr_ports; i++) {
		struct vu_port *vp = &vu_ports[i];

		/* The ports after the pairs are their own other end. */
		vp->peer = i < 2 * pairs ? &vu_ports[i ^ 1] : vp;
		hrtimer_init(&vp->timer, CLOCK_MONOTONIC, HRTIMER_MODE_ABS_SOFT);
		vp->timer.function = vu_timer_fn;
		vp->fmt.baud = 9600;
		vp->fmt.data_bits = 8;
		vp->fmt.stop_bits = 1;
		vp->fmt.char_ns = div_u64(10ULL * NSEC_PER_SEC, 9600);
	}

	vu_driver.nr = vu_nr_ports;
	ret = uart_register_driver(&vu_driver);
	if (ret)
		goto err_free;

	for (i = 0; i < vu_nr_ports; i++) {
		ret = vu_plug(&vu_ports[i]);
		if (ret)
			goto err_ports;
	}

	vu_debugfs = debugfs_create_dir(VU_DRIVER_NAME, NULL);
	debugfs_create_file("record", 0600, vu_debugfs, NULL, &vu_record_fops);
	debugfs_create_file("unplug", 0200, vu_debugfs, NULL, &vu_unplug_fops);
	debugfs_create_file("plug", 0200, vu_debugfs, NULL, &vu_plug_fops);
	pr_info(VU_DRIVER_NAME ": %u ports " VU_DEV_NAME "0..%u\n", vu_nr_ports,
		vu_nr_ports - 1);
	return 0;

err_ports:
	vu_remove_all();
	uart_unregister_driver(&vu_driver);
err_free:
	vfree(vu_ports);
	vfree(vu_record);
	return ret;
}

static void __exit vu_exit(void)
{
	vu_remove_all();
	uart_unregister_driver(&vu_driver);
	vfree(vu_ports);
	vfree(vu_record);
}

module_init(vu_init);
module_exit(vu_exit);

MODULE_LICENSE("GPL");
MODULE_DESCRIPTION("Pairs of virtual UARTs joined like a null-modem cable, for tests");
