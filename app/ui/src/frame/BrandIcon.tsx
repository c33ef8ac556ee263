// The round brand logo: 20 and 40 px pictures travel inside the script, 60 px is a file.
import logo20 from "../assets/orv-tron-20.png";
import logo40 from "../assets/orv-tron-40.png";
import logo60 from "../assets/orv-tron-60.png";

/** The logo, `size` pixels square; a drag region of the window when `drag` is set. */
export function BrandIcon({ size = 20, drag = false }: { size?: number; drag?: boolean }) {
  const [src, srcSet] = size <= 20 ? [logo20, `${logo40} 2x, ${logo60} 3x`] : [logo40, `${logo60} 1.5x`];
  return (
    <img
      className="brand-ic"
      src={src}
      srcSet={srcSet}
      width={size}
      height={size}
      alt=""
      aria-hidden="true"
      draggable={false}
      {...(drag ? { "data-drag-region": "" } : {})}
    />
  );
}
