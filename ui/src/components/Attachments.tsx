import { File, FileHeadphone, FileImage, FileVideo } from "lucide-react";
import { projectFileSrc } from "../api";
import { attachmentKind, fileName, type AttachmentKind } from "../format";

export function KindIcon(props: { kind: AttachmentKind }) {
  const size = 14;
  switch (props.kind) {
    case "image":
      return <FileImage size={size} aria-hidden />;
    case "video":
      return <FileVideo size={size} aria-hidden />;
    case "audio":
      return <FileHeadphone size={size} aria-hidden />;
    default:
      return <File size={size} aria-hidden />;
  }
}

export function Attachments(props: { paths: string[]; dir: string | null }) {
  if (props.paths.length === 0) return null;
  return (
    <div className="entry-attachments">
      {props.paths.map((path) => {
        const name = fileName(path);
        const kind = attachmentKind(path);
        if (kind === "image" && props.dir) {
          return <img key={path} className="thumb" src={projectFileSrc(props.dir, path)} alt={name} title={name} />;
        }
        return (
          <span key={path} className="chip" title={path}>
            <KindIcon kind={kind} />
            <span className="chip-name">{name}</span>
          </span>
        );
      })}
    </div>
  );
}
