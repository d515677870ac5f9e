// The port driver's record, as the program writes it on descriptor 3 and
// vxhost reads it: every driver call is one record of PORT_RECORD_SIZE
// bytes, AX then DX, each a 16-bit little-endian word. Encoder and
// decoders are here alone, so both ends keep to the same layout.
#ifndef VX_HOST_PORT_DRIVER_RECORD_H
#define VX_HOST_PORT_DRIVER_RECORD_H

enum {
  PORT_DRIVER_FD = 3,
  PORT_RECORD_AX_OFFSET = 0,
  PORT_RECORD_DX_OFFSET = 2,
  PORT_RECORD_SIZE = 4,
};

// Port driver services, as the AX values of interrupt 14h.
enum {
  PORT_AX_TRANSMIT = 0x0100,  // AH = 01h, AL = the character
  PORT_AX_SERVICE_MASK = 0xFF00,
  PORT_AX_PRE_READ = 0x0500,
  PORT_AX_POST_READ = 0x0600,
};

static inline void port_word_put(unsigned char *at, unsigned value) {
  at[0] = (unsigned char)(value & 0xFF);
  at[1] = (unsigned char)((value >> 8) & 0xFF);
}

static inline unsigned port_word_get(const unsigned char *at) { return (unsigned)(at[0] | at[1] << 8); }

// Writes one record into `r`, which has room for PORT_RECORD_SIZE bytes.
static inline void port_record_put(unsigned char *r, unsigned ax, unsigned dx) {
  port_word_put(r + PORT_RECORD_AX_OFFSET, ax);
  port_word_put(r + PORT_RECORD_DX_OFFSET, dx);
}

static inline unsigned port_record_ax(const unsigned char *r) { return port_word_get(r + PORT_RECORD_AX_OFFSET); }
static inline unsigned port_record_dx(const unsigned char *r) { return port_word_get(r + PORT_RECORD_DX_OFFSET); }

// Whether the record is a transmit; its character is then the low byte of AX.
static inline int port_record_is_transmit(const unsigned char *r) {
  return (port_record_ax(r) & PORT_AX_SERVICE_MASK) == PORT_AX_TRANSMIT;
}

#endif
