// A layer that fades in when it mounts and out when it leaves (inside AnimatePresence).
import { motion, type HTMLMotionProps } from 'motion/react';

export function FadeLayer({ duration, ...props }: HTMLMotionProps<'div'> & { duration?: number }) {
  return (
    <motion.div
      initial={{ opacity: 0 }}
      animate={{ opacity: 1 }}
      exit={{ opacity: 0 }}
      {...(duration === undefined ? {} : { transition: { duration } })}
      {...props}
    />
  );
}
