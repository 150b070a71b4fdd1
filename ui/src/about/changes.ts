// The change list of recent versions, newest first; the what's-new dialog shows it.

export type ChangeType = "feature" | "improvement" | "fix";

export interface Change {
  type: ChangeType;
  en: string;
  es: string;
}

export interface ChangeEntry {
  version: string;
  changes: Change[];
}

export const CHANGES: ChangeEntry[] = [
  {
    version: "5.0.6",
    changes: [
      { type: "feature", en: "New Outspend template: an explainer about the LTV to CAC ratio, narrated", es: "Nueva plantilla Outspend: un explicativo narrado sobre la relación LTV a CAC" },
      { type: "feature", en: "Videos with 3D scenes now play in the preview", es: "Los videos con escenas 3D ahora se reproducen en la vista previa" },
      { type: "improvement", en: "The chat is simpler: the agent selector is gone from the message box", es: "El chat es más simple: el selector de agente ya no aparece en el cuadro de mensaje" },
      { type: "fix", en: "Several templates no longer show \"No timeline is registered\" in the preview", es: "Varias plantillas ya no muestran \"No timeline is registered\" en la vista previa" },
    ],
  },
  {
    version: "5.0.5",
    changes: [
      { type: "feature", en: "Zentrope is now available in Spanish: pick your language in Settings", es: "Zentrope ahora está disponible en español: elige tu idioma en Configuración" },
      { type: "feature", en: "Sound effects library: preview and download 81 clips, and your agent uses them in your videos", es: "Biblioteca de efectos de sonido: escucha y descarga 81 clips, y tu agente los usa en tus videos" },
      { type: "feature", en: "Add your own sound effects for your agent to use", es: "Agrega tus propios efectos de sonido para que tu agente los use" },
      { type: "improvement", en: "Dialogs now open with a smooth fade", es: "Los diálogos ahora se abren con una transición suave" },
    ],
  },
  {
    version: "5.0.4",
    changes: [
      { type: "fix", en: "ChatGPT no longer shows an error when it briefly reconnects while making your video", es: "ChatGPT ya no muestra un error cuando se reconecta por un momento mientras hace tu video" },
    ],
  },
  {
    version: "5.0.3",
    changes: [
      { type: "feature", en: "Seven new Zentrope ad templates to start from", es: "Siete nuevas plantillas de anuncios de Zentrope para empezar" },
      { type: "feature", en: "What's new: see the latest changes after each update", es: "Novedades: mira los últimos cambios después de cada actualización" },
      { type: "improvement", en: "Friendlier, shorter step names while your agent works", es: "Nombres de pasos más cortos y amigables mientras trabaja tu agente" },
      { type: "improvement", en: "Setup now says ChatGPT and Zentrope Core", es: "Instalación ahora dice ChatGPT y Zentrope Core" },
      { type: "fix", en: "ChatGPT turns now retry when the connection drops", es: "ChatGPT ahora vuelve a intentarlo cuando se cae la conexión" },
    ],
  },
  {
    version: "5.0.2",
    changes: [
      { type: "feature", en: "Connect your Zentrope account to add narration to your videos, using your plan's voice balance", es: "Conecta tu cuenta de Zentrope para agregar narración a tus videos con el saldo de voz de tu plan" },
      { type: "feature", en: "Templates: start from a finished video and edit it in the chat", es: "Plantillas: empieza con un video terminado y edítalo en el chat" },
      { type: "feature", en: "Choose the Claude Code and ChatGPT models in Settings", es: "Elige los modelos de Claude Code y ChatGPT en Configuración" },
      { type: "improvement", en: "Better captions and pacing in the videos your agent makes", es: "Mejores subtítulos y ritmo en los videos que hace tu agente" },
      { type: "improvement", en: "Settings now has General and Account sections", es: "Configuración ahora tiene las secciones General y Cuenta" },
      { type: "improvement", en: "Save to publish stays hidden until the video has something to save", es: "Guardar para publicar se mantiene oculto hasta que el video tenga algo que guardar" },
    ],
  },
  {
    version: "5.0.1",
    changes: [
      { type: "feature", en: "Attach photos, videos and audio to the chat with the + button or by dropping them on the window", es: "Adjunta fotos, videos y audio al chat con el botón + o arrastrándolos a la ventana" },
      { type: "feature", en: "Light, Dark and Auto themes", es: "Temas Claro, Oscuro y Automático" },
      { type: "feature", en: "Report a problem to us right from an error message", es: "Repórtanos un problema directamente desde un mensaje de error" },
      { type: "feature", en: "Check for updates in Settings → About", es: "Busca actualizaciones en Configuración → Acerca de" },
      { type: "improvement", en: "Larger text across the app", es: "Texto más grande en toda la app" },
    ],
  },
];
