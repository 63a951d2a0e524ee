// One clip on its lane: picture or waveform, name, fades, trim zones, effect and transition
// marks and, when open, its keyframe lane.
import type React from 'react';
import { memo, useRef, type RefObject } from 'react';
import type { Asset, Clip } from '../../engine/types';
import { useEditorStoreApi } from '../../engine/useEditorStore';
import { KeyframeLane } from '../keyframes/KeyframeLane';
import { hideLaneTooltip, showLaneTooltip } from '../keyframes/laneTooltip';
import { laneCoords, laneTooltip } from '../keyframes/laneMath';
import { CLIP_INSET, LANE_HEIGHT, axisShare, type FadeSide } from './timeAxis';
import { WaveformCanvas } from './WaveformCanvas';
import { useClipThumbs } from './useThumbnails';
import { useSmallPicture } from './smallPictures';
import { useGlide } from './glide';

const BLOCK_HEIGHT = LANE_HEIGHT - 2 * CLIP_INSET;

export interface ClipBlockProps {
  clip: Clip;
  asset: Asset | undefined;
  /** "video", "audio", "image", "text" or null */
  kind: string | null;
  /**
   * The zoom, read when it is needed (a glide, a pointer on an open keyframe lane). The block's
   * place and width are shares of the lane's time axis, so a zoom step neither draws nor styles
   * the blocks again.
   */
  ppsRef: RefObject<number>;
  /** The zoom itself, given only while the clip's keyframe lane is open: its points follow it. */
  lanePps: number | null;
  selected: boolean;
  projectPath: string | null;
  onPointerDown: (e: React.PointerEvent, clip: Clip) => void;
  onClick: (e: React.MouseEvent, clip: Clip) => void;
  onContextMenu: (e: React.MouseEvent, clip: Clip, kind: string | null) => void;
  onFadeStart: (e: React.PointerEvent, clip: Clip, side: FadeSide, kind: string | null) => void;
  onTrimStart: (e: React.PointerEvent, clip: Clip, side: 'left' | 'right') => void;
  onDragOver: (e: React.DragEvent) => void;
  onDrop: (e: React.DragEvent, clip: Clip) => void;
  setClips: (fn: (clips: Clip[]) => Clip[]) => void;
  onAddKeyframe: (e: React.MouseEvent, el: Element, clip: Clip) => void;
}

/** Width of an edge picture; the end one shows on blocks wider than two of them. */
const EDGE_PICTURE = 64;

/**
 * The end picture's width: whole on a block wider than two pictures, else none, so that nothing
 * is painted for it. A rule of the layout, so that a zoom step draws no block again.
 */
const END_PICTURE_WIDTH = `clamp(0px, (100% - ${2 * EDGE_PICTURE - 1}px) * 100000, ${EDGE_PICTURE}px)`;

/** The start picture on a block narrower than it fills the block, and then rounds its right corners too. */
// a corner with no horizontal radius is square; the percentage is the picture's own width
const NARROW_ONLY_CORNER = `clamp(0px, (${EDGE_PICTURE}px - 100%) * 100000, 6px) 6px`;
const START_PICTURE: React.CSSProperties = {
  width: `min(${EDGE_PICTURE}px, 100%)`,
  borderTopRightRadius: NARROW_ONLY_CORNER,
  borderBottomRightRadius: NARROW_ONLY_CORNER,
};

/**
 * A video block's picture at its start or end edge. A background, not an image element: an
 * image element cost several times as much to make and lay out, and a zoom or a scroll makes
 * dozens of blocks.
 */
function EdgeThumb({ side, url, picture }: { side: 'start' | 'end'; url: string; picture: string }) {
  return (
    <div
      data-testid={`thumb-${side}`}
      data-src={url}
      className={`pointer-events-none absolute top-0 h-full bg-cover bg-center opacity-80 ${side === 'start' ? 'left-0 rounded-l-md' : 'right-0 rounded-r-md'}`}
      style={{ ...(side === 'start' ? START_PICTURE : { width: END_PICTURE_WIDTH }), backgroundImage: `url("${picture}")` }}
    />
  );
}

function ClipBlockImpl(props: ClipBlockProps) {
  const { clip, asset, kind, selected, ppsRef } = props;
  const store = useEditorStoreApi();
  const thumbs = useClipThumbs(clip, props.projectPath);
  const ref = useRef<HTMLDivElement>(null);
  useGlide(ref, clip.id, clip.start, clip.duration, Number(clip.trackId), ppsRef);
  const left = axisShare(clip.start);
  const length = Math.max(0, clip.duration);
  const width = axisShare(length);
  const isAudio = kind === 'audio';
  const isVideo = kind === 'video';
  const isImage = kind === 'image';
  const fadeIn = (isAudio ? clip.fadeinAudio : clip.fadein) ?? 0;
  const fadeOut = (isAudio ? clip.fadeoutAudio : clip.fadeout) ?? 0;
  const lane = clip.activeKeyframeView;
  const nameLeft = isVideo ? 64 : 0;
  // The fades' shades as shares of the block, so that they need no zoom of their own.
  const share = (seconds: number) => (length > 0 ? `${(seconds / length) * 100}%` : '0px');
  // The pictures are kept at the size they are shown; data-src names the file each was made from.
  const startPicture = useSmallPicture(isVideo ? thumbs?.start : null, BLOCK_HEIGHT);
  const endPicture = useSmallPicture(isVideo ? thumbs?.end : null, BLOCK_HEIGHT);
  const pictureUrl = isImage && asset ? store.deps.convertFileSrc(asset.path) : null;
  const picture = useSmallPicture(pictureUrl, BLOCK_HEIGHT);

  const onMove = (e: React.PointerEvent) => {
    if (!lane) return;
    const r = e.currentTarget.getBoundingClientRect();
    const { p } = laneCoords(e.clientX, e.clientY, r, props.lanePps ?? ppsRef.current ?? 1);
    showLaneTooltip(e.clientX, e.clientY, laneTooltip(lane, p));
  };

  return (
    <div
      ref={ref}
      data-drop-target="clip"
      data-clip-id={clip.id}
      data-testid="clip"
      data-selected={selected ? 'true' : 'false'}
      className={`absolute rounded-md ${clip.color} ${
        selected
          ? 'z-20 ring-2 ring-white shadow-[0_0_0_4px_rgba(255,255,255,0.18),0_6px_18px_rgba(0,0,0,0.55)]'
          : // the dark border alone: a second inset shadow cost a tenth of a zoom step's paint
            'z-10 ring-1 ring-inset ring-black/60'
      } cursor-grab select-none`}
      style={{ left, width, top: CLIP_INSET, height: BLOCK_HEIGHT }}
      onPointerDown={(e) => props.onPointerDown(e, clip)}
      onClick={(e) => props.onClick(e, clip)}
      onContextMenu={(e) => props.onContextMenu(e, clip, kind)}
      onPointerMove={onMove}
      onPointerLeave={hideLaneTooltip}
      onDragEnter={props.onDragOver}
      onDragOver={props.onDragOver}
      onDrop={(e) => props.onDrop(e, clip)}
    >
      {/* What the block shows is clipped to its box; a rounded clip costs a mask at every paint (a
          zoom paints every block), so only the waveform, which reaches into the corners, has one.
          The pictures and the effect strip round their own outer corners; the fade shades are a
          dark half over a dark lane. The handles and trim zones stand outside the clip. */}
      <div className={`absolute inset-0 overflow-hidden ${isAudio ? 'rounded-[inherit]' : ''}`}>
        {isAudio && props.projectPath && (
          <WaveformCanvas path={props.projectPath + '/videos/' + clip.name} color="rgba(255, 255, 255, 0.3)" />
        )}
        {isVideo && thumbs?.start && startPicture && <EdgeThumb side="start" url={thumbs.start} picture={startPicture} />}
        {isVideo && thumbs?.end && endPicture && <EdgeThumb side="end" url={thumbs.end} picture={endPicture} />}
        {isImage && asset && picture && (
          <img
            data-testid="clip-picture"
            data-src={pictureUrl ?? undefined}
            src={picture}
            alt=""
            draggable={false}
            className="pointer-events-none absolute left-0 top-0 h-full rounded-l-md object-cover"
            style={START_PICTURE}
          />
        )}
        <div
          className="pointer-events-none absolute top-1 truncate px-1.5 text-[10px] font-semibold uppercase tracking-wide text-white [text-shadow:0_1px_0_rgba(0,0,0,0.8)]"
          style={{ left: nameLeft, maxWidth: '80%' }}
        >
          {clip.name}
        </div>
        {/* The shades' triangles are the halves of two-stop gradients, which paint far cheaper than
            a clip path. */}
        {fadeIn > 0 && (
          <div
            data-testid="fade-in-shade"
            className="pointer-events-none absolute left-0 top-0 h-full"
            style={{ width: share(fadeIn), backgroundImage: 'linear-gradient(to bottom right, rgb(0 0 0 / 0.5) 50%, transparent 50%)' }}
          />
        )}
        {fadeOut > 0 && (
          <div
            data-testid="fade-out-shade"
            className="pointer-events-none absolute right-0 top-0 h-full"
            style={{ width: share(fadeOut), backgroundImage: 'linear-gradient(to bottom left, rgb(0 0 0 / 0.5) 50%, transparent 50%)' }}
          />
        )}
        {clip.effects && clip.effects.length > 0 && (
          <div data-testid="effect-strip" className="pointer-events-none absolute bottom-0 left-0 flex h-1 w-full gap-px overflow-hidden rounded-b-md">
            {clip.effects.map((fx) => (
              <div
                key={fx.id}
                title={fx.id}
                className={`pointer-events-auto h-full flex-1 ${fx.category === 'audio' ? 'bg-fuchsia-400' : 'bg-purple-400'}`}
              />
            ))}
          </div>
        )}
        {clip.transitions && clip.transitions.length > 0 && (
          <div
            data-testid="transition-mark"
            className="pointer-events-none absolute left-0 w-[3px] bg-blue-400 shadow-[0_0_4px_rgba(96,165,250,0.9)]"
            style={{ top: '25%', height: '50%' }}
          />
        )}
        {lane && (
          <KeyframeLane
            clip={clip}
            pixelsPerSecond={props.lanePps ?? ppsRef.current ?? 1}
            height={BLOCK_HEIGHT}
            setClips={props.setClips}
            onAddAtPointer={(e, el) => props.onAddKeyframe(e, el, clip)}
          />
        )}
      </div>
      <div
        data-no-drag=""
        data-testid="trim-left"
        className="absolute left-0 top-0 z-20 h-full w-1.5 cursor-ew-resize rounded-l-md hover:bg-white/50"
        onPointerDown={(e) => props.onTrimStart(e, clip, 'left')}
      />
      <div
        data-no-drag=""
        data-testid="trim-right"
        className="absolute right-0 top-0 z-20 h-full w-1.5 cursor-ew-resize rounded-r-md hover:bg-white/50"
        onPointerDown={(e) => props.onTrimStart(e, clip, 'right')}
      />
      {/* The handles' shadow only while they can be seen: a hidden one's blur was painted still. */}
      <div
        data-no-drag=""
        data-testid="fade-in-handle"
        title="Fade in"
        className="absolute left-0 top-0 z-40 h-3 w-3 cursor-ew-resize rounded-br-sm rounded-tl-md bg-white opacity-0 transition-opacity group-hover/row:opacity-100 group-hover/row:shadow"
        onPointerDown={(e) => props.onFadeStart(e, clip, 'in', kind)}
      />
      <div
        data-no-drag=""
        data-testid="fade-out-handle"
        title="Fade out"
        className="absolute right-0 top-0 z-40 h-3 w-3 cursor-ew-resize rounded-bl-sm rounded-tr-md bg-white opacity-0 transition-opacity group-hover/row:opacity-100 group-hover/row:shadow"
        onPointerDown={(e) => props.onFadeStart(e, clip, 'out', kind)}
      />
    </div>
  );
}

export const ClipBlock = memo(ClipBlockImpl);
