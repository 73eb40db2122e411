/* Settings, remembered accounts and reminders. Part of vanto/vanto_kernel.h; include that header. */
#ifndef VANTO_KERNEL_SETTINGS_H_
#define VANTO_KERNEL_SETTINGS_H_

#ifndef VANTO_KERNEL_H_
#error "include vanto/vanto_kernel.h instead"
#endif

#ifdef __cplusplus
extern "C" {
#endif

#ifdef __cplusplus
}
#endif

#endif /* VANTO_KERNEL_SETTINGS_H_ */
