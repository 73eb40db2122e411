/* Event receivers and result texts. Part of vanto/vanto_kernel.h; include that header. */
#ifndef VANTO_KERNEL_EVENTS_H_
#define VANTO_KERNEL_EVENTS_H_

#ifndef VANTO_KERNEL_H_
#error "include vanto/vanto_kernel.h instead"
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ------------------------------------------------------------ Event receivers */

/*
 * Events the kernel raises on its own, outside any request (event id, parameter):
 *
 *   1    0        the signed-in user's identifier went from empty to a value
 *   2    0        the signed-in user's identifier changed from one value to another
 *   3    0        the signed-in user's identifier went from a value to empty
 *   4    0        downloading the user's own game list failed at the web API
 *   5    0        an account login with notification enabled was reported no
 *                 longer valid by the server
 *   6    0        an account login with notification enabled failed
 *   101  game id  a game's detail was downloaded and stored
 *   100  game id  the same, raised right after 101
 *   102  game id  an acceleration started and its last-acceleration info was updated
 *   103  value    the game scene info of a running acceleration was fetched (the value
 *                 comes from that info)
 */
#define VANTO_EVENT_USER_SIGNED_IN 1
#define VANTO_EVENT_USER_SWITCHED 2
#define VANTO_EVENT_USER_SIGNED_OUT 3
#define VANTO_EVENT_MY_GAMES_DOWNLOAD_FAILED 4
#define VANTO_EVENT_LOGIN_EXPIRED 5
#define VANTO_EVENT_LOGIN_FAILED 6
#define VANTO_EVENT_GAME_DETAIL_UPDATED 100
#define VANTO_EVENT_GAME_DETAIL_STORED 101
#define VANTO_EVENT_ACCEL_STARTED 102
#define VANTO_EVENT_GAME_SCENE 103

/*
 * A receiver function: called with the user data given at registration, the event id
 * and its parameter. It runs on the kernel thread that raised the event (a worker or
 * the acceleration thread), never on the caller's UI thread, so it must hand the event
 * over to its own thread (post it) and return; it must not wait for another thread
 * that is itself calling Vanto_RegisterMsg or Vanto_UnRegisterMsg.
 */
typedef void (*VantoMsgReceiver)(void* userData, int eventId, int parameter);

/*
 * Adds a receiver of the kernel's events. |key| is any value the caller chooses to
 * name the receiver later; |userData| is handed back unchanged to |function|.
 *
 * Receivers are called in the order they were registered. While a receiver with the
 * same key is registered, the call changes nothing (the first registration stays). A
 * receiver registered with key 0 or a null function is kept but never called.
 *
 * One event is delivered to the receivers one after the other, and events raised on
 * several threads are delivered one at a time. Registration made from inside a
 * receiver function (on the thread delivering an event) does not wait: the new
 * receiver gets the events raised after the current one.
 */
VANTO_API void Vanto_RegisterMsg(unsigned int key, void* userData, VantoMsgReceiver function);

/*
 * Removes the first receiver registered with |key|; the others keep their order. An
 * unknown key changes nothing.
 *
 * Once this returns, the receiver's function is not called again, so its user data
 * may be released: called from another thread while an event is being delivered, it
 * waits until that delivery has ended. Called from inside a receiver function, it does
 * not wait and takes effect at once: a removed receiver that has not yet had the
 * current event does not get it.
 */
VANTO_API void Vanto_UnRegisterMsg(unsigned int key);

/* ------------------------------------------------------------- Result texts */

/*
 * The message text of a result code (the codes of callbacks and events; 0 is success
 * and has no text). Kernel codes are 65537 .. 65638 (0x10001 .. 0x10066); the
 * acceleration engine's statuses passed on by the kernel are 0x20000 plus the
 * engine's status number. Codes 65606 and 65607 hold three parts separated by '|': a
 * title, a message and a button caption. The texts exist after Vanto_Init; before it
 * every code gives false.
 *
 * |length| points to the buffer's capacity in VantoChar units:
 *  - null |length|, a negative *length, or a code without a text: false, nothing
 *    touched;
 *  - null |buffer|: *length becomes the text's length plus 1 (room for the
 *    terminator); true;
 *  - otherwise the text and its terminator are copied, at most *length units, and
 *    buffer[*length - 1] is set to 0, so a text that does not fit comes back cut to
 *    *length - 1 characters; *length is not changed; true. A *length of 0 writes
 *    nothing.
 * Call it once with a null buffer for the size, then with a buffer of that size.
 */
VANTO_API bool Vanto_GetMsgCodeString(int code, VantoChar* buffer, int* length);

#ifdef __cplusplus
}
#endif

#endif /* VANTO_KERNEL_EVENTS_H_ */
